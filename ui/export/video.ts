// The video export: band and title pictures drawn by the same renderer as the stage, written into
// a temporary folder, then one FFmpeg run composes everything. The folder goes on every way out.
import type { FileBytes } from '../host';
import { drawText, joinPath, sharingLayouts, subtitleBand, textReach, type Rect, type TextStyle } from '../model';
import { BLANK_PNG, introSeconds, SUBS_LIST, textPicture, videoArgs } from './args';
import { bandPicture, bandSchedule, onFrameGrid } from './bands';
import type { ExportPlan } from './plan';
import { CANCELLED, runFfmpegWithProgress, type CancelToken, type ExportEnv, type Surface } from './run';

export interface VideoExportResult {
  renderMs: number;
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

async function drawBands(
  env: ExportEnv,
  plan: ExportPlan,
  folder: string,
  token: CancelToken | null,
  writes: PendingWrites,
): Promise<{ concat: string; count: number; bandTop: number }> {
  const { width: W, height: H } = plan;
  const band = subtitleBand(plan.subStyle, H);
  const surface = env.surface(W, band.height);
  const batch = new PictureBatch(env, writes);
  await batch.add(joinPath(folder, BLANK_PNG), await encode(surface, null));
  const schedule = bandSchedule(onFrameGrid(plan.cues, plan.fps, introSeconds(plan)), plan.duration);
  for (const [i, text] of schedule.texts.entries()) {
    if (token?.cancelled) throw CANCELLED;
    const reach = drawOn(surface, text, plan.subStyle, W, H, band.top);
    await batch.add(joinPath(folder, bandPicture(i)), await encode(surface, reach));
  }
  await batch.flush();
  await writes.idle();
  writes.check();
  return { concat: schedule.concat, count: schedule.texts.length + 1, bandTop: band.top };
}

/** One band-sized picture per distinct text, a blank one and the concat list that times them. */
export async function renderSubtitleBand(
  env: ExportEnv,
  plan: ExportPlan,
  folder: string,
  token: CancelToken | null,
): Promise<{ concat: string; count: number; bandTop: number }> {
  const writes = new PendingWrites();
  try {
    return await drawBands(env, plan, folder, token, writes);
  } finally {
    await writes.idle();
  }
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

/** Exports the plan's video. A non-zero FFmpeg code is returned, not thrown. */
export async function exportVideo(
  env: ExportEnv,
  plan: ExportPlan,
  onSeconds?: ((seconds: number) => void) | null,
  token?: CancelToken | null,
): Promise<VideoExportResult> {
  const started = env.now();
  const folder = await env.invoke('make_temp_dir');
  try {
    const band = await renderSubtitleBand(env, plan, folder, token ?? null);
    await env.invoke('write_text', { path: joinPath(folder, SUBS_LIST), content: band.concat });
    await renderTitles(env, plan, folder);
    const encoders = await env.invoke('encoders');
    const args = videoArgs(plan, { folder, bandTop: band.bandTop, hwaccel: env.hwaccel }, encoders);
    const renderMs = env.now() - started;
    if (token?.cancelled) throw CANCELLED;
    const run = await runFfmpegWithProgress(env, args, onSeconds);
    const ffmpegMs = env.now() - started - renderMs;
    return { renderMs, ffmpegMs, pngCount: band.count, code: run.code, stderrTail: run.stderr_tail, args };
  } finally {
    await removeQuietly(env, folder);
  }
}
