/** The address under which the host serves a local file to media and image elements. */
export function convertFileSrc(path: string): string {
  return `${location.origin}/file/${encodeURIComponent(path)}`;
}
