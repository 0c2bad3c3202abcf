// The video export: band and title pictures drawn by the same renderer as the stage, written into
// a temporary folder, then one FFmpeg run composes everything. The folder goes on every way out.
import type { FfmpegResult, FileBytes } from '../host';
import { drawText, joinPath, sharingLayouts, subtitleBand, textReach, type Rect, type TextStyle } from '../model';
import { BLANK_PNG, SUBS_LIST, textPicture, videoArgs } from './args';
import { bandParts, bandPicture, planSchedule, type BandPart, type BandParts } from './bands';
import type { ExportPlan } from './plan';
import { CANCELLED, runFfmpegWithProgress, type CancelToken, type ExportEnv, type Surface } from './run';

export interface VideoExportResult {
  /** From the start to FFmpeg's start: what nothing overlaps. */
  startMs: number;
  /** From the start to the last band picture being written. */
  renderMs: number;
  /** FFmpeg's run, from its start. */
  ffmpegMs: number;
  pngCount: number;
  code: number;
  stderrTail: string;
  args: string[];
}

async function encode(surface: Surface, reach: Rect | null): Promise<Uint8Array<ArrayBuffer>> {
  let png: Uint8Array<ArrayBuffer> | null;
  try {
    png = await surface.png(reach);
  } catch {
    png = null;
  }
  if (!png) throw 'toBlob 失败';
  return png;
}

/**
 * What a picture write costs is mostly the host's round trip, not its bytes, so a few writes stay
 * in flight while the next pictures are drawn. A failure is reported at the next picture or at the
 * end; every write has ended before the caller goes on, so the folder is never removed under one.
 */
export class PendingWrites {
  static readonly LIMIT = 6;
  private pending = new Set<Promise<void>>();
  private failure: { error: unknown } | null = null;

  async add(write: Promise<void>): Promise<void> {
    const done: Promise<void> = write
      .catch((error: unknown) => void (this.failure ??= { error }))
      .finally(() => this.pending.delete(done));
    this.pending.add(done);
    if (this.pending.size >= PendingWrites.LIMIT) await Promise.race(this.pending);
    this.check();
  }

  /** Waits for every write; never fails. */
  async idle(): Promise<void> {
    await Promise.all(this.pending);
  }

  /** Fails with the first failed write's error. */
  check(): void {
    if (this.failure) throw this.failure.error;
  }
}

/**
 * Band pictures gathered into one write of several files: a request to the host costs far more
 * than the bytes of a picture, so each one carries a batch. A batch goes when it is full and at
 * the end; pictures still gathered when the export stops are never sent.
 */
export class PictureBatch {
  static readonly FILES = 16;
  static readonly BYTES = 1 << 20;
  private files: FileBytes[] = [];
  private bytes = 0;

  constructor(
    private readonly env: ExportEnv,
    private readonly writes: PendingWrites,
  ) {}

  async add(path: string, bytes: Uint8Array<ArrayBuffer>): Promise<void> {
    this.files.push({ path, bytes });
    this.bytes += bytes.byteLength;
    if (this.files.length >= PictureBatch.FILES || this.bytes >= PictureBatch.BYTES) await this.flush();
  }

  async flush(): Promise<void> {
    if (this.files.length === 0) return;
    const files = this.files;
    this.files = [];
    this.bytes = 0;
    await this.writes.add(this.env.writeFiles(files));
  }
}

/**
 * Clears the surface and draws a text of a W×H frame whose rows from `top` on the surface holds;
 * answers where on the surface the drawing can have reached. Laid out once for both.
 */
function drawOn(surface: Surface, text: string, style: TextStyle, W: number, H: number, top: number): Rect | null {
  const { ctx } = surface;
  return sharingLayouts(() => {
    // The surface is never taller than the frame.
    ctx.clearRect(0, 0, W, H);
    ctx.save();
    ctx.translate(0, -top);
    drawText(ctx, text, style, W, H);
    ctx.restore();
    const reach = textReach(ctx, text, style, W, H);
    return reach && { ...reach, y: reach.y - top };
  });
}

/**
 * Draws the band pictures in order into the folder: the blank first, then text i as picture i.
 * `writtenUpTo(n)` resolves once pictures 0 … n − 1 are all on disk, and fails with the first
 * failed write, or with what `stopped` answers once it answers something.
 */
class BandPictures {
  private readonly writes = new PendingWrites();
  private readonly batch: PictureBatch;
  private readonly surface: Surface;
  readonly top: number;
  private next = 0;
  /** When the last picture was written. */
  doneAt: number | null = null;

  constructor(
    private readonly env: ExportEnv,
    private readonly plan: ExportPlan,
    private readonly folder: string,
    private readonly texts: readonly string[],
    private readonly stopped: () => unknown,
  ) {
    const band = subtitleBand(plan.subStyle, plan.height);
    this.top = band.top;
    this.surface = env.surface(plan.width, band.height);
    this.batch = new PictureBatch(env, this.writes);
  }

  async blank(): Promise<void> {
    await this.batch.add(joinPath(this.folder, BLANK_PNG), await encode(this.surface, null));
  }

  async writtenUpTo(n: number): Promise<void> {
    const { width: W, height: H } = this.plan;
    for (; this.next < n; this.next++) {
      const stop = this.stopped();
      if (stop) throw stop;
      const reach = drawOn(this.surface, this.texts[this.next]!, this.plan.subStyle, W, H, this.top);
      await this.batch.add(joinPath(this.folder, bandPicture(this.next)), await encode(this.surface, reach));
    }
    await this.batch.flush();
    await this.writes.idle();
    this.writes.check();
    if (this.next === this.texts.length) this.doneAt ??= this.env.now();
  }

  /** Waits for every write in flight; never fails. */
  idle(): Promise<void> {
    return this.writes.idle();
  }
}

/** One band-sized picture per distinct text, a blank one and the concat list that times them. */
export async function renderSubtitleBand(
  env: ExportEnv,
  plan: ExportPlan,
  folder: string,
  token: CancelToken | null,
): Promise<{ concat: string; count: number; bandTop: number }> {
  const schedule = planSchedule(plan);
  const pictures = new BandPictures(env, plan, folder, schedule.texts, () => token?.cancelled && CANCELLED);
  try {
    await pictures.blank();
    await pictures.writtenUpTo(schedule.texts.length);
  } finally {
    await pictures.idle();
  }
  return { concat: schedule.concat, count: schedule.texts.length + 1, bandTop: pictures.top };
}

async function renderTitles(env: ExportEnv, plan: ExportPlan, folder: string): Promise<void> {
  if (plan.texts.length === 0) return;
  const { width: W, height: H } = plan;
  const surface = env.surface(W, H);
  for (const [n, t] of plan.texts.entries()) {
    const reach = drawOn(surface, t.text, t.style, W, H, 0);
    await env.writeFile(joinPath(folder, textPicture(n)), await encode(surface, reach));
  }
}

async function removeQuietly(env: ExportEnv, path: string): Promise<void> {
  try {
    await env.invoke('remove_temp_dir', { path });
  } catch {
    // A folder left behind costs disk space, not the export.
  }
}

/**
 * The band as FFmpeg starts on it: the list of parts is a file and every part a FIFO that FFmpeg
 * waits on when it gets there, so FFmpeg starts up while the first pictures are drawn. A part's
 * text goes into its FIFO only once every picture it names is written: FFmpeg never opens a
 * picture that is not there (a missing one would quietly leave its cue out of the video).
 */
class BandStream {
  readonly pictures: BandPictures;
  readonly count: number;
  private readonly parts: BandParts;

  constructor(
    private readonly env: ExportEnv,
    plan: ExportPlan,
    private readonly folder: string,
    private readonly stopped: () => unknown,
  ) {
    const schedule = planSchedule(plan);
    this.parts = bandParts(schedule);
    this.pictures = new BandPictures(env, plan, folder, schedule.texts, stopped);
    this.count = schedule.texts.length;
  }

  private path(part: BandPart): string {
    return joinPath(this.folder, part.name);
  }

  /** Everything FFmpeg needs to start. */
  async prepare(): Promise<void> {
    const paths = this.parts.parts.map((p) => this.path(p));
    if (paths.length) await this.env.invoke('make_temp_fifos', { paths });
    await this.env.invoke('write_text', { path: joinPath(this.folder, SUBS_LIST), content: this.parts.top });
  }

  /**
   * Draws every picture, handing each part over as soon as its pictures are written. A handover
   * resolves once FFmpeg has read the part; `handedOver` receives each one.
   */
  async feed(handedOver: (read: Promise<unknown>) => void): Promise<void> {
    await this.pictures.blank();
    for (const part of this.parts.parts) {
      await this.pictures.writtenUpTo(part.pictures);
      const stop = this.stopped();
      if (stop) throw stop;
      handedOver(this.env.invoke('write_temp_fifo', { path: this.path(part), content: part.text }));
    }
    await this.pictures.writtenUpTo(this.count);
  }
}

/** Kills FFmpeg, again and again until its run has ended: a kill sent before it started misses. */
async function killUntilEnded(env: ExportEnv, run: Promise<unknown>): Promise<void> {
  let ended = false;
  const settled = run.then(
    () => void (ended = true),
    () => void (ended = true),
  );
  while (!ended) {
    await env.invoke('cancel_ffmpeg').catch(() => {});
    await Promise.race([settled, new Promise((r) => setTimeout(r, KILL_AGAIN_MS))]);
  }
}

const KILL_AGAIN_MS = 200;

/** Why the drawing stops once FFmpeg has ended on its own: nothing more will be read. */
const FFMPEG_ENDED = 'ffmpeg ended';

/**
 * Runs FFmpeg while the band's later parts are drawn and handed over. A failure on the page's
 * side (a picture, a write, a handover, cancellation) kills FFmpeg and is what the export fails
 * with, whatever FFmpeg's code: FFmpeg may be waiting for a part that will never come. When FFmpeg
 * ends first, the drawing stops; parts it never opened are never needed.
 */
async function runFeeding(
  env: ExportEnv,
  args: string[],
  onSeconds: ((seconds: number) => void) | null | undefined,
  stream: BandStream,
  halt: { reason: unknown },
): Promise<FfmpegResult> {
  let failure: { error: unknown } | null = null;
  let ended = false;
  const run = runFfmpegWithProgress(env, args, onSeconds);
  const fail = (error: unknown): void => {
    if (ended || failure) return;
    failure = { error };
    halt.reason = error;
    void killUntilEnded(env, run);
  };
  const feeding = stream.feed((read) => void read.catch(fail)).catch(fail);
  const outcome = await run.then(
    (result) => ({ result }),
    (error: unknown) => ({ error }),
  );
  ended = true;
  halt.reason ??= FFMPEG_ENDED;
  await feeding;
  if (failure) throw (failure as { error: unknown }).error;
  if ('error' in outcome) throw outcome.error;
  return outcome.result;
}

/** Exports the plan's video. A non-zero FFmpeg code is returned, not thrown. */
export async function exportVideo(
  env: ExportEnv,
  plan: ExportPlan,
  onSeconds?: ((seconds: number) => void) | null,
  token?: CancelToken | null,
): Promise<VideoExportResult> {
  const started = env.now();
  const folder = await env.invoke('make_temp_dir');
  const halt: { reason: unknown } = { reason: null };
  const stream = new BandStream(env, plan, folder, () => (token?.cancelled ? CANCELLED : halt.reason));
  // Asked at once: the first answer can wait for the host's detection of the encoders.
  const encodersAnswer = env.invoke('encoders');
  encodersAnswer.catch(() => {});
  try {
    await stream.prepare();
    await renderTitles(env, plan, folder);
    const encoders = await encodersAnswer;
    const args = videoArgs(plan, { folder, bandTop: stream.pictures.top, hwaccel: env.hwaccel }, encoders);
    if (token?.cancelled) throw CANCELLED;
    const ffmpegAt = env.now();
    const run = await runFeeding(env, args, onSeconds, stream, halt);
    // However FFmpeg ended, a cancelled export is cancelled.
    if (token?.cancelled) throw CANCELLED;
    return {
      startMs: ffmpegAt - started,
      renderMs: (stream.pictures.doneAt ?? env.now()) - started,
      ffmpegMs: env.now() - ffmpegAt,
      pngCount: stream.count + 1,
      code: run.code,
      stderrTail: run.stderr_tail,
      args,
    };
  } finally {
    // Nothing is drawn or written any more when the folder goes.
    halt.reason ??= FFMPEG_ENDED;
    await stream.pictures.idle();
    await removeQuietly(env, folder);
  }
}
