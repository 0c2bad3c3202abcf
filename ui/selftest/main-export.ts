// The main variant's export: one frame rendered as the preview shows it, the first seconds of the
// timeline exported, and the file compared with the preview, the cover and the sources.
import { convertFileSrc, writeFile } from '../host';
import { clipRect, frameSize, joinPath } from '../model';
import { store } from '../editor/frame';
import { splitItem } from '../editor/timeline-ops';
import { writeCoverPng } from '../cover/cover';
import { planExport } from '../export/plan';
import { exportVideo } from '../export/video';
import { pageExportEnv } from '../export/env';
import { currentVisual } from '../stage/compose';
import { drawTexts } from '../stage/draw';
import { bounded } from './io';
import type { MainCtx } from './main';
import { framePsnr, meanVolume, probe } from './media';
import { MAIN } from './texts';

const INTRO_SECONDS = 0.1;
const EXPORT_TIMEOUT_MS = 300_000;
const VIDEO_AT = 5;
const FRAME_WAIT_MS = 10_000;
const BAND_440 = 'bandpass=f=440:width_type=h:w=60';

function loadImage(path: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(`图片读不出来：${path}`));
    img.src = convertFileSrc(path);
  });
}

function toPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('toBlob 失败'))), 'image/png'),
  );
}

function videoFrame(path: string, at: number): Promise<HTMLVideoElement> {
  return bounded(
    new Promise((resolve, reject) => {
      const v = document.createElement('video');
      v.muted = true;
      v.preload = 'auto';
      v.onerror = () => reject(new Error(`录像读不出来：${path}`));
      v.onloadeddata = () => {
        v.onseeked = () => resolve(v);
        v.currentTime = at;
      };
      v.src = convertFileSrc(path);
    }),
    FRAME_WAIT_MS,
    `录像帧等不到：${path}`,
  );
}

/** The frame at t as the stage composes it: the picture or video, the titles, the subtitle. */
async function composeFrame(t: number, out: string): Promise<void> {
  const d = store.draft;
  const { W, H } = frameSize(d.ratio, d.export.res);
  const canvas = document.createElement('canvas');
  canvas.width = W;
  canvas.height = H;
  const c = canvas.getContext('2d')!;
  c.fillStyle = '#000000';
  c.fillRect(0, 0, W, H);
  const shown = currentVisual(d, t);
  const m = shown?.material;
  if (shown && m && (m.kind === 'image' || m.kind === 'video')) {
    const r = clipRect(m, shown.clip, W, H);
    const source =
      m.kind === 'image' ? await loadImage(m.path) : await videoFrame(m.path, t - shown.clip.start + shown.clip.in);
    c.drawImage(source, r.x, r.y, r.w, r.h);
  }
  const layer = document.createElement('canvas');
  layer.width = W;
  layer.height = H;
  drawTexts(layer.getContext('2d')!, d, t, W, H);
  c.drawImage(layer, 0, 0);
  await writeFile(out, await toPng(canvas));
}

export async function previewFrame(ctx: MainCtx): Promise<void> {
  // A time on the picture before the video starts, inside the exported stretch.
  ctx.previewT = Math.min(2, ctx.exportSeconds / 2 - 0.5);
  ctx.previewPng = joinPath(ctx.outDir, 'preview.png');
  await composeFrame(ctx.previewT, ctx.previewPng);
}

export async function exportStep(ctx: MainCtx): Promise<void> {
  const audio = store.draft.audio[0];
  if (audio) splitItem(store, { kind: 'audio', id: audio.id }, ctx.exportSeconds / 2);
  ctx.exportPath = joinPath(ctx.outDir, 'selftest_export.mp4');
  const plan = planExport(store.draft, ctx.exportPath);
  plan.duration = ctx.exportSeconds;
  const cover = store.draft.coverIntro ? await writeCoverPng().catch(() => null) : null;
  if (cover) {
    plan.intro = { path: joinPath(store.dir, 'cover.png'), seconds: INTRO_SECONDS };
    ctx.intro = INTRO_SECONDS;
  }
  const r = await bounded(exportVideo(pageExportEnv(), plan), EXPORT_TIMEOUT_MS, '导出超时');
  ctx.run.measure('exportMs', { render: Math.round(r.renderMs), ffmpeg: Math.round(r.ffmpegMs) });
  if (!ctx.run.check(r.code === 0, MAIN.ffmpeg(r.code, r.stderrTail.slice(-500)))) throw new Error(`ffmpeg ${r.code}`);
}

export async function compare(ctx: MainCtx): Promise<void> {
  const { run } = ctx;
  const d = store.draft;
  const { W, H } = frameSize(d.ratio, d.export.res);
  const out = ctx.exportPath;
  const psnr: Record<string, number> = {};
  if (ctx.intro > 0) {
    psnr.cover = await framePsnr(out, 0, joinPath(store.dir, 'cover.png'), W, H);
    run.check(psnr.cover > 25, MAIN.coverFrame(psnr.cover));
  }
  const src = ctx.audio?.path;
  if (src) {
    const half = ctx.exportSeconds / 2;
    const spans: [number, number][] = [
      [0.5, half - 0.5],
      [half + 0.2, Math.min(VIDEO_AT, ctx.exportSeconds) - half - 0.4],
    ].filter(([, len]) => len > 0.3) as [number, number][];
    const diffs: number[] = [];
    for (const [from, len] of spans) {
      const a = await meanVolume(out, from + ctx.intro, len);
      const b = await meanVolume(src, from, len);
      diffs.push(Number((a - b).toFixed(2)));
    }
    run.measure('splitVolumeDiffDb', diffs);
    run.check(diffs.length > 0 && diffs.every((x) => Math.abs(x) <= 1.5), MAIN.splitVolume);
  }
  if (ctx.video && ctx.exportSeconds > VIDEO_AT + 1) {
    const at = VIDEO_AT + 0.5;
    const png = joinPath(ctx.outDir, 'preview-video.png');
    await composeFrame(at, png);
    psnr.video = await framePsnr(out, at + ctx.intro, png, W, H);
    run.check(psnr.video > 22, MAIN.videoFrame(psnr.video));
    const len = Math.min(1.5, ctx.exportSeconds - at - 0.2, ctx.video.duration - 1);
    const withVideo = await meanVolume(out, at + ctx.intro, len, BAND_440);
    const beforeVideo = await meanVolume(out, VIDEO_AT - 1.6 + ctx.intro, 1.5, BAND_440);
    run.measure('band440Db', { video: withVideo, before: beforeVideo });
    run.check(Math.abs(withVideo + 27) <= 2 && withVideo - beforeVideo >= 3, MAIN.videoSound(withVideo, beforeVideo));
  }
  psnr.preview = await framePsnr(out, ctx.previewT + ctx.intro, ctx.previewPng, W, H);
  run.check(psnr.preview > 28, MAIN.previewPsnr(psnr.preview));
  run.measure('psnrDb', psnr);
  const got = (await probe(out)).duration;
  const want = ctx.exportSeconds + ctx.intro;
  run.measure('exportDuration', got);
  run.check(Math.abs(got - want) <= 0.05, MAIN.duration(Number(want.toFixed(2))));
}
