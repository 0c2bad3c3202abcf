// The harness's contact with the disk and the clock. Every wait here has a bound.
import { invoke } from '../host';
import { joinPath } from '../model';

export const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

export class Timeout extends Error {}

/** Polls `ready` every `everyMs` until it holds; throws `Timeout(message)` after `timeoutMs`. */
export async function waitUntil(
  ready: () => boolean | Promise<boolean>,
  timeoutMs: number,
  message: string,
  everyMs = 100,
): Promise<void> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await ready()) return;
    if (Date.now() >= end) throw new Timeout(message);
    await sleep(everyMs);
  }
}

/** Rejects with `message` when `work` takes longer than `ms`. */
export function bounded<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Timeout(message)), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

function isAbsolute(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path);
}

/** The output folder: relative names live in the application data folder; it is created. */
export async function prepareOutDir(outDir: string | undefined): Promise<string> {
  const data = await invoke('app_data_dir');
  const dir = outDir === undefined ? data : isAbsolute(outDir) ? outDir : joinPath(data, outDir);
  await invoke('make_dir', { path: dir });
  return dir;
}

export async function fileExists(path: string): Promise<boolean> {
  try {
    return (await invoke('file_info', { path })).exists;
  } catch {
    return false;
  }
}

export async function fileSize(path: string): Promise<number> {
  const info = await invoke('file_info', { path });
  return info.exists ? info.size : -1;
}

export function writeJson(path: string, value: unknown): Promise<null> {
  return invoke('write_text_atomic', { path, content: JSON.stringify(value, null, 2) });
}

/** Leaves the application with `code`; the harness has nothing left to do after it. */
export async function exitApp(code: number): Promise<void> {
  await invoke('exit_app', { code }).catch(() => undefined);
}

export function writeText(path: string, content: string): Promise<null> {
  return invoke('write_text', { path, content });
}
