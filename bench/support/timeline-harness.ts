// Page side of the timeline benchmark: a draft of 5,000 cues, 200 clips and a 3-hour recording
// with its waveform, drawn in full on a real canvas at a given zoom.
import { newDraft } from '../../ui/model/draft';
import type { Draft } from '../../ui/model';
import { draftDuration } from '../../ui/model';
import { drawFrame } from '../../ui/timeline/draw';
import { fitZoom, layoutRows, textLanes } from '../../ui/timeline/geometry';
import type { Viewport } from '../../ui/timeline/geometry';
import { buildPyramid } from '../../ui/timeline/peaks';

const HOURS = 3;
const SECONDS = HOURS * 3600;
const CUES = 5_000;
const CLIPS_PER_TRACK = 100;
const WIDTH = 1600;
const HEIGHT = 290;

function benchDraft(): Draft {
  const d = newDraft('基准');
  d.materials.push(
    { id: 'rec', kind: 'audio', name: '三小时录音.mp3', path: '/x/rec.mp3', size: 1e8, duration: SECONDS },
    { id: 'pic', kind: 'image', name: '图.png', path: '/x/pic.png', size: 1e5, duration: 0, width: 320, height: 180 },
  );
  const piece = SECONDS / CLIPS_PER_TRACK;
  for (let i = 0; i < CLIPS_PER_TRACK; i++) {
    d.audio.push({
      id: `a${i}`,
      materialId: 'rec',
      start: i * piece,
      in: i * piece,
      duration: piece,
      volume: i % 3 ? 1 : 0.5,
      muted: false,
    });
    d.visual.push({
      id: `v${i}`,
      materialId: 'pic',
      start: i * piece,
      in: 0,
      duration: piece,
      volume: 1,
      muted: false,
      scale: 1,
      x: 0,
      y: 0,
    });
  }
  const len = SECONDS / CUES;
  for (let i = 0; i < CUES; i++)
    d.cues.push({
      id: `c${i}`,
      start: i * len,
      end: i * len + len * 0.9,
      text: `第 ${i} 条字幕：一条中等长度的字幕文本`,
    });
  return d;
}

function waveform(): Uint8Array {
  const wave = new Uint8Array(SECONDS * 100);
  let s = 7;
  for (let i = 0; i < wave.length; i++) {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    wave[i] = (s >> 16) & 0xff & (i % 300 < 200 ? 0xff : 0x1f);
  }
  return wave;
}

const draft = benchDraft();
const pyramid = buildPyramid(waveform());
const picture = document.createElement('canvas');
picture.width = 320;
picture.height = 180;
picture.getContext('2d')!.fillRect(0, 0, 320, 180);
const canvas = document.createElement('canvas');
canvas.width = WIDTH;
canvas.height = HEIGHT;
document.body.appendChild(canvas);
const ctx = canvas.getContext('2d')!;

function frame(vp: Viewport, playhead: number): void {
  const lanes = textLanes(draft.texts);
  drawFrame(ctx, {
    vp,
    dpr: 1,
    rows: layoutRows(HEIGHT, lanes.count, false),
    lanes,
    draft,
    duration: draftDuration(draft),
    selection: { kind: 'cue', id: 'c2500' },
    playhead,
    guide: null,
    wave: () => pyramid,
    picture: () => picture,
    cover: null,
  });
  // Reading one pixel makes the canvas finish the frame's drawing inside the measurement.
  ctx.getImageData(0, 0, 1, 1);
}

/** Milliseconds per full redraw, one per round, at the fitted zoom or at a given one. */
function run(pxPerSec: number | null, rounds: number): number[] {
  const base: Viewport = { width: WIDTH, height: HEIGHT, pxPerSec: 10, scroll: 0, tablet: false };
  const vp =
    pxPerSec === null
      ? { ...base, ...fitZoom(base, draftDuration(draft))! }
      : { ...base, pxPerSec, scroll: SECONDS / 2 };
  const times: number[] = [];
  for (let i = 0; i < rounds + 3; i++) {
    const t0 = performance.now();
    // A scrub: the playhead and the scroll move a little every frame.
    frame({ ...vp, scroll: vp.scroll + (pxPerSec ? i * 0.05 : 0) }, SECONDS / 2 + i * 0.05);
    if (i >= 3) times.push(performance.now() - t0);
  }
  return times;
}

/** The floor of any frame on this machine now: one fill of the whole canvas, finished. */
function floor(rounds: number): number[] {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    ctx.fillStyle = i % 2 ? '#262626' : '#292929';
    ctx.fillRect(0, 0, WIDTH, HEIGHT);
    ctx.getImageData(0, 0, 1, 1);
    times.push(performance.now() - t0);
  }
  return times;
}

/**
 * A scrub at one pointer event per display frame, fitted: each animation frame redraws the
 * timeline with the playhead moved on. Frames dropped: display frames (of 1/60 s) that passed
 * without a callback.
 */
function scrub(frames: number): Promise<{ dropped: number; frames: number }> {
  const base: Viewport = { width: WIDTH, height: HEIGHT, pxPerSec: 10, scroll: 0, tablet: false };
  const vp = { ...base, ...fitZoom(base, draftDuration(draft))! };
  const period = 1000 / 60;
  return new Promise((resolve) => {
    let last = 0;
    let n = 0;
    let dropped = 0;
    const step = (now: number) => {
      if (last) dropped += Math.max(0, Math.round((now - last) / period) - 1);
      last = now;
      frame(vp, SECONDS / 4 + n * 2);
      if (++n < frames) requestAnimationFrame(step);
      else resolve({ dropped, frames });
    };
    requestAnimationFrame(step);
  });
}

(window as unknown as { kv: unknown }).kv = { run, floor, scrub };
