// The host's video frames arrive as PAM pictures (a short text header, then RGBA rows): read into
// pixels the canvas takes without another copy.

export interface RgbaPicture {
  width: number;
  height: number;
  /** width × height × 4 bytes, a view into the picture's own buffer. */
  data: Uint8ClampedArray<ArrayBuffer>;
}

const END = '\nENDHDR\n';
/** Longer than any header the host writes; a picture without its end in reach is not one. */
const HEADER_LIMIT = 256;

/** The picture in `bytes`, or null when they are not one whole 8-bit RGBA PAM picture. */
export function readPam(bytes: ArrayBuffer): RgbaPicture | null {
  const head = new TextDecoder('latin1').decode(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, HEADER_LIMIT)));
  const end = head.indexOf(END);
  if (!head.startsWith('P7\n') || end < 0) return null;
  const fields = new Map<string, string>();
  for (const line of head.slice(3, end).split('\n')) {
    const space = line.indexOf(' ');
    if (space > 0) fields.set(line.slice(0, space), line.slice(space + 1).trim());
  }
  const num = (k: string) => (/^\d+$/.test(fields.get(k) ?? '') ? Number(fields.get(k)) : 0);
  const width = num('WIDTH');
  const height = num('HEIGHT');
  const size = width * height * 4;
  const start = end + END.length;
  if (!width || !height || num('DEPTH') !== 4 || num('MAXVAL') !== 255 || bytes.byteLength !== start + size)
    return null;
  return { width, height, data: new Uint8ClampedArray(bytes, start, size) };
}
