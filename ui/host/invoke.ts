import { post, postJson } from './transport';

/** Runs one host command; rejects with the host's error text as a plain string. */
export function invoke<T = unknown>(name: string, args: object = {}): Promise<T> {
  return postJson(`/ipc/${encodeURIComponent(name)}`, args) as Promise<T>;
}

/** The raw-body command: the bytes travel as the request body, the target path in a header. */
export async function writeFile(path: string, bytes: BufferSource | Blob): Promise<void> {
  await post('/ipc/write_file', bytes, {
    'content-type': 'application/octet-stream',
    'x-path': encodeURIComponent(path),
  });
}
