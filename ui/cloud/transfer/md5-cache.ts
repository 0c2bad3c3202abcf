// MD5s of files remembered by path, size and modification time, so that an unchanged draft is
// not read through again on every upload.
import { invoke, type FileInfo } from '../../host';

/** A file changed again within this long of its last write could keep its time: not remembered. */
export const SETTLE_MS = 2000;

interface Stamp {
  size: number;
  mtime: number;
}

interface Entry extends Stamp {
  md5: string;
}

export interface Md5Io {
  stat(path: string): Promise<Stamp & { exists: boolean }>;
  hash(path: string): Promise<string>;
  now(): number;
}

export class Md5Cache {
  private readonly known = new Map<string, Entry>();

  constructor(private readonly io: Md5Io) {}

  /** `known`: the file's state just read by the caller, saving a second look. */
  async md5(path: string, known?: Stamp & { exists: boolean }): Promise<string> {
    const before = known ?? (await this.io.stat(path));
    const hit = this.known.get(path);
    if (hit && before.exists && hit.size === before.size && hit.mtime === before.mtime) return hit.md5;
    this.known.delete(path);
    const md5 = await this.io.hash(path);
    const after = await this.io.stat(path);
    // Remembered only when nothing moved while it was read and the time stamp can be trusted to
    // change with the next write (a write in the same clock tick would keep size and time).
    const steady = before.exists && after.exists && after.size === before.size && after.mtime === before.mtime;
    if (steady && this.io.now() - after.mtime > SETTLE_MS) {
      this.known.set(path, { size: after.size, mtime: after.mtime, md5 });
    }
    return md5;
  }
}

type Look = Stamp & { exists: boolean };

const toLook = (info: FileInfo): Look => ({ exists: info.exists, size: info.size, mtime: info.mtime_ms });

export async function fileStat(path: string): Promise<Look> {
  return toLook(await invoke('file_info', { path }));
}

/** Many looks in one trip to the host, in the order of `paths`. */
export async function fileStats(paths: string[]): Promise<Look[]> {
  return (await invoke('file_infos', { paths })).map(toLook);
}

const shared = new Md5Cache({
  stat: (path) => fileStat(path),
  hash: (path) => invoke('file_md5', { path }),
  now: () => Date.now(),
});

export function md5Of(path: string, known?: Stamp & { exists: boolean }): Promise<string> {
  return shared.md5(path, known);
}
