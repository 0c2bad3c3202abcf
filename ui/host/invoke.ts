import type { ArgsParam, CommandAnswer, CommandName } from './commands';
import { send, sendJson } from './transport';

/** Any way of answering a command by name: the host over the loopback, or a test's table. */
export type Bridge = (name: string, args?: object) => Promise<unknown>;

const overHttp: Bridge = (name, args = {}) => sendJson(`/ipc/${encodeURIComponent(name)}`, args);

let bridge: Bridge = overHttp;

/**
 * Answers commands from somewhere other than the host (tests hand in a table); null puts the
 * host back.
 */
export function setInvoke(fn: Bridge | null): void {
  bridge = fn ?? overHttp;
}

/**
 * Runs one host command, its arguments and answer typed by the command table (`./commands`);
 * rejects with the host's error text as a plain string.
 */
export function invoke<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<CommandAnswer<N>> {
  return bridge(name, args[0] ?? {}) as Promise<CommandAnswer<N>>;
}

/** The raw-body command: the bytes travel as the request body, the target path in a header. */
export async function writeFile(path: string, bytes: BufferSource | Blob): Promise<void> {
  await send('/ipc/write_file', bytes, {
    'content-type': 'application/octet-stream',
    'x-path': encodeURIComponent(path),
  });
}

/** A file for `writeFiles`: where it goes and its bytes. */
export interface FileBytes {
  path: string;
  bytes: Uint8Array<ArrayBuffer> | Blob;
}

const sizeOf = (b: FileBytes['bytes']): number => (b instanceof Blob ? b.size : b.byteLength);

/**
 * Several files in one request: their bytes one after another as the body, the paths and sizes in
 * headers. Written in order; rejects with the error of the first file that failed, the files
 * before it written. Pictures made in the page come as arrays: the engine registers every Blob
 * with another of its processes, so the batch becomes one Blob rather than each picture being one.
 */
export async function writeFiles(files: readonly FileBytes[]): Promise<void> {
  await send('/ipc/write_files', new Blob(files.map((f) => f.bytes)), {
    'content-type': 'application/octet-stream',
    'x-paths': files.map((f) => encodeURIComponent(f.path)).join(','),
    'x-sizes': files.map((f) => sizeOf(f.bytes)).join(','),
  });
}

/** Whole pixels of a picture: x, y, width, height. */
export interface PixelBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** What the host composes a frame cover from (host/core/cover_png.hpp). */
export interface CoverParts {
  video: string;
  time: number;
  width: number;
  height: number;
  /** Where the frame is scaled to, inside the cover. */
  rect: PixelBox;
  /** Where `pixels` (straight-alpha RGBA, the titles) go over it. */
  window: PixelBox;
  pixels: Uint8ClampedArray<ArrayBuffer>;
  /** cover.png to write, or null to only answer the PNG. */
  out: string | null;
}

/** The raw-body command of frame covers: the titles' pixels as the body, the rest in headers. */
export async function composeCover(parts: CoverParts): Promise<ArrayBuffer> {
  const box = (b: PixelBox) => `${b.x},${b.y},${b.w},${b.h}`;
  const headers: Record<string, string> = {
    'content-type': 'application/octet-stream',
    'x-video': encodeURIComponent(parts.video),
    'x-time': String(parts.time),
    'x-frame': `${parts.width},${parts.height}`,
    'x-rect': box(parts.rect),
    'x-window': box(parts.window),
  };
  if (parts.out !== null) headers['x-out'] = encodeURIComponent(parts.out);
  return (await send('/ipc/cover_png', parts.pixels, headers)) as ArrayBuffer;
}
