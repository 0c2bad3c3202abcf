// What the export commands need from the outside world, passed in so that the commands can be run
// against a recording host in tests: host commands, the progress event, drawing surfaces, time.
import type { FfmpegResult, FileBytes } from '../host';
import type { ArgsParam, CommandAnswer, CommandName } from '../host/commands';
import type { DrawContext, Rect } from '../model';

/** A transparent drawing surface that can be encoded as PNG. */
export interface Surface {
  ctx: DrawContext & { clearRect(x: number, y: number, w: number, h: number): void };
  /**
   * `reach`: the surface's pixels that the drawing since it was cleared can have touched (the
   * rest is transparent); null when nothing was drawn, left out when anywhere.
   */
  png(reach?: Rect | null): Promise<Uint8Array<ArrayBuffer>>;
}

export interface ExportEnv {
  invoke<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<CommandAnswer<N>>;
  writeFile(path: string, bytes: FileBytes['bytes']): Promise<void>;
  /** Several files in one request, in order; rejects with the first failed file's error. */
  writeFiles(files: readonly FileBytes[]): Promise<void>;
  /** Subscribes to `ffmpeg-progress`; returns the unsubscribe. */
  onProgress(cb: (seconds: number) => void): () => void;
  surface(w: number, h: number): Surface;
  now(): number;
  /** The decoder hint put before every video input. */
  hwaccel: readonly string[];
}

export interface CancelToken {
  cancelled: boolean;
}

export const CANCELLED = '已取消';

/** The text of a failure, whether the host rejected with a string or something threw. */
export function errorText(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

/**
 * Runs FFmpeg, passing each progress position to `onSeconds`. The subscription ends with the run,
 * on every way out, so progress of a later run never reaches this caller.
 */
export async function runFfmpegWithProgress(
  env: ExportEnv,
  args: string[],
  onSeconds?: ((seconds: number) => void) | null,
): Promise<FfmpegResult> {
  const off = onSeconds ? env.onProgress(onSeconds) : () => {};
  try {
    return await env.invoke('run_ffmpeg', { args });
  } finally {
    off();
  }
}
