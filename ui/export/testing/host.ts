// A recording stand-in for the host as the export sees it: commands answered from a table,
// files kept in memory, progress events fired by the test, time advanced by hand.
import { fakeContext } from '../../model/testing/fake-context';
import type { FfmpegResult, FileBytes } from '../../host';
import type { ArgsParam, CommandAnswer, CommandName } from '../../host/commands';
import type { ExportEnv, Surface } from '../run';

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

interface Fifo {
  /** Settles with the text handed over, or rejects when FFmpeg is gone. */
  text: Promise<string>;
  hand: (text: string) => void;
  /** Settled once FFmpeg has read the text, or when the writer gives up. */
  read: Promise<void>;
  done: (failure?: string) => void;
}

function fifo(): Fifo {
  let hand!: (t: string) => void;
  let done!: (failure?: string) => void;
  const text = new Promise<string>((r) => (hand = r));
  const read = new Promise<void>((resolve, reject) => (done = (f) => (f === undefined ? resolve() : reject(f))));
  read.catch(() => {});
  return { text, hand, read, done };
}

const KILLED = { code: 137, stderr_tail: '' };

export class FakeExportHost implements ExportEnv {
  calls: Call[] = [];
  files = new Map<string, FileBytes['bytes'] | string>();
  progressListeners = new Set<(s: number) => void>();
  clock = 0;
  hwaccel: string[] = [];
  /** Called before each picture is encoded; may throw or flip a token. */
  beforePng: (n: number) => void = () => {};
  pngs = 0;
  ffmpeg: (args: string[]) => FfmpegResult = () => ({ code: 0, stderr_tail: '' });
  failing = new Map<string, string>();
  /** Called as each command arrives, before it is answered. */
  beforeCommand: (name: string) => void = () => {};
  /** Awaited inside every picture write before it lands (file by file within a batch); lets a test
   * hold writes in flight. */
  writeGate: (path: string) => Promise<void> = async () => {};
  /** Paths that exist on the fake disk: folders made, files FFmpeg and write_text produced. */
  disk = new Set<string>();
  /** FIFOs made, by path, in order. */
  fifos = new Map<string, Fifo>();
  /** Files FFmpeg would have opened before they were there (the first read, in order). */
  notThere: string[] = [];
  /** How many band pictures had been encoded when FFmpeg started. */
  pngsAtStart = -1;
  private ffmpegEnds: ((result: FfmpegResult) => void) | null = null;

  /** Ends the running FFmpeg as a kill from outside would. */
  killFfmpeg(): void {
    this.ffmpegEnds?.(KILLED);
  }

  invoke<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<CommandAnswer<N>> {
    return this.answerFor(name, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandAnswer<N>>;
  }

  private async answerFor(name: string, a: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args: a });
    this.beforeCommand(name);
    const failure = this.failing.get(name);
    if (failure !== undefined) throw failure;
    switch (name) {
      case 'make_temp_dir':
        return '/tmp/export-1';
      case 'write_text':
        this.files.set(a.path as string, a.content as string);
        this.disk.add(a.path as string);
        return null;
      case 'file_info':
        return { exists: this.disk.has(a.path as string) };
      case 'make_dir':
        this.disk.add(a.path as string);
        return null;
      case 'remove_file':
      case 'remove_empty_dir':
        this.disk.delete(a.path as string);
        return null;
      case 'encoders':
        return { h264: 'libx264', h264_hw: 'h264_nvenc', hevc: 'libx265', aac: 'aac' };
      case 'make_temp_fifos':
        for (const p of a.paths as string[]) this.fifos.set(p, fifo());
        return null;
      case 'write_temp_fifo': {
        const f = this.fifos.get(a.path as string);
        if (!f) throw 'No such file or directory';
        f.hand(a.content as string);
        return f.read.then(() => null);
      }
      case 'cancel_ffmpeg':
        this.killFfmpeg();
        for (const f of this.fifos.values()) f.done('Operation canceled');
        return null;
      case 'remove_temp_dir':
        for (const f of this.fifos.values()) f.done('No such file or directory');
        return null;
      case 'run_ffmpeg':
        return this.runFfmpeg(a.args as string[]);
      default:
        return null;
    }
  }

  /** Reads the subtitle list as FFmpeg does, waiting at each FIFO, then runs; a kill ends it. */
  private async runFfmpeg(args: string[]): Promise<FfmpegResult> {
    this.pngsAtStart = this.pngs;
    const ended = new Promise<FfmpegResult>((r) => (this.ffmpegEnds = r));
    const list = args.find((x) => x.endsWith('subs.ffconcat'));
    const read = (async () => {
      if (list) await this.readList(list);
      this.clock += 1000;
      this.disk.add(args.at(-1)!);
      return this.ffmpeg(args);
    })();
    try {
      return await Promise.race([read, ended]);
    } finally {
      this.ffmpegEnds = null;
    }
  }

  private async readList(path: string): Promise<void> {
    const f = this.fifos.get(path);
    let text: string;
    if (f) {
      text = await f.text;
      f.done();
    } else {
      const held = this.files.get(path);
      if (typeof held !== 'string') return void this.notThere.push(path);
      text = held;
    }
    const folder = path.slice(0, path.lastIndexOf('/') + 1);
    for (const line of text.split('\n')) {
      if (!line.startsWith('file ')) continue;
      const name = folder + line.slice(5);
      if (name.endsWith('.ffconcat')) await this.readList(name);
      else if (!this.files.has(name)) this.notThere.push(name);
    }
  }

  /** As the host does: file by file, ending at the first failure. */
  async writeFiles(files: readonly FileBytes[]): Promise<void> {
    const failure = this.failing.get('write_files');
    if (failure !== undefined) throw failure;
    this.calls.push({ name: 'write_files', args: { paths: files.map((f) => f.path) } });
    for (const f of files) {
      await this.writeGate(f.path);
      this.files.set(f.path, f.bytes);
    }
  }

  async writeFile(path: string, bytes: FileBytes['bytes']): Promise<void> {
    const failure = this.failing.get('write_file');
    if (failure !== undefined) throw failure;
    this.calls.push({ name: 'write_file', args: { path } });
    await this.writeGate(path);
    this.files.set(path, bytes);
  }

  onProgress(cb: (s: number) => void): () => void {
    this.progressListeners.add(cb);
    return () => this.progressListeners.delete(cb);
  }

  surface(): Surface {
    const ctx = Object.assign(fakeContext(), { clearRect: () => {} });
    return {
      ctx,
      png: async () => {
        this.beforePng(this.pngs++);
        this.clock += 1;
        return new TextEncoder().encode('png');
      },
    };
  }

  now(): number {
    return this.clock;
  }

  names(): string[] {
    return this.calls.map((c) => c.name);
  }
}
