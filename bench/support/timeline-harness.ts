// Page side of the timeline benchmark: a draft of 5,000 cues, 200 clips and a 3-hour recording
// with its waveform, drawn in full on a real canvas at a given zoom.
import { newDraft } from '../../ui/model/draft';
import type { Draft } from '../../ui/model';
import { draftDuration } from '../../ui/model';
import { drawFrame } from '../../ui/timeline/draw';
import type { Frame } from '../../ui/timeline/draw';
import { fitZoom, layoutRows, textLanes } from '../../ui/timeline/geometry';
import type { Viewport } from '../../ui/timeline/geometry';
import { LayeredPainter } from '../../ui/timeline/layers';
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

const painter = new LayeredPainter();
const SETTLE_MS = 1000;
/** The cue typed in: selected, amid the cues shown at 80 px/s, as when its text is being edited. */
const EDITED = 2504;
let typed = 0;
/** Scenes drawn as the last one with the typed cue drawn again. */
let cueScenes = 0;

/** One keystroke in a cue: a character more, or the text back as it was every few. */
function typeIn(index: number): void {
  const cue = draft.cues[index]!;
  typed += 1;
  cue.text = `${cue.text.replace(/字+$/, '')}${'字'.repeat(typed % 6)}`;
}
/**
 * An edit of a clip in each clip row, as a full redraw follows one: the last clip of each grows or
 * shrinks by a second, so nothing the rows showed last frame can be kept.
 */
let edits = 0;
function editClips(): void {
  edits += 1;
  const delta = edits % 2 ? -1 : 1;
  draft.audio.at(-1)!.duration += delta;
  draft.visual.at(-1)!.duration += delta;
}

/** Bumped for a frame whose scene must be drawn in full, as after an edit of the draft. */
let revision = 0;
/** The device pixel ratio of the frames; the canvas holds WIDTH × HEIGHT CSS pixels at it. */
let dpr = 1;

function frameOf(vp: Viewport, playhead: number): Frame {
  const lanes = textLanes(draft.texts);
  return {
    vp,
    dpr,
    rows: layoutRows(HEIGHT, lanes.count, false),
    lanes,
    draft,
    duration: draftDuration(draft),
    selection: { kind: 'cue', id: `c${EDITED}` },
    playhead,
    guide: null,
    wave: () => pyramid,
    picture: () => picture,
    cover: null,
  };
}

/**
 * What changed since the last frame: everything (`full`: the clip rows too, as after a zoom, a
 * scroll or an edit of a clip; a clip of each row is edited), a cue (`edit`: the scene, as after a keystroke in a cue), or only
 * the playhead.
 */
type Change = 'full' | 'edit' | 'playhead';

/** One frame as the view paints it. */
function frame(vp: Viewport, playhead: number, change: Change): void {
  if (change !== 'playhead') revision += 1;
  if (change === 'full') {
    painter.forget();
    editClips();
  }
  if (change === 'edit') typeIn(EDITED);
  if (painter.paint(ctx, frameOf(vp, playhead), revision) && painter.lastScene === 'cues') cueScenes += 1;
  // Reading one pixel makes the canvas finish the frame's drawing inside the measurement.
  ctx.getImageData(0, 0, 1, 1);
}

const viewAt = (pxPerSec: number | null): Viewport => {
  const base: Viewport = { width: WIDTH, height: HEIGHT, pxPerSec: 10, scroll: 0, tablet: false };
  return pxPerSec === null
    ? { ...base, ...fitZoom(base, draftDuration(draft))! }
    : { ...base, pxPerSec, scroll: SECONDS / 2 };
};

/**
 * Milliseconds per frame, one per round, at the fitted zoom or at a given one, each frame after
 * the given change. Full redraws at a zoom scroll on a little every frame.
 */
function run(pxPerSec: number | null, rounds: number, change: Change = 'full'): number[] {
  const vp = viewAt(pxPerSec);
  const times: number[] = [];
  for (let i = 0; i < rounds + 3; i++) {
    const t0 = performance.now();
    // The playhead and, when zoomed in, the scroll move a little every frame.
    const scroll = vp.scroll + (pxPerSec && change === 'full' ? i * 0.05 : 0);
    frame({ ...vp, scroll }, SECONDS / 2 + i * 0.05, change);
    if (i >= 3) times.push(performance.now() - t0);
  }
  return times;
}

/**
 * Pixels that differ between the layered paint and one direct draw of the same frames: drawn in
 * full, then with the scene kept, then after keystrokes in a cue amid others (the cue drawn again
 * over the last scene). The layers must not change the picture.
 */
function differences(pxPerSec: number | null, ratio = 1): number {
  const vp = viewAt(pxPerSec);
  const [w, h] = [Math.round(WIDTH * ratio), Math.round(HEIGHT * ratio)];
  const direct = document.createElement('canvas');
  [direct.width, direct.height, canvas.width, canvas.height, dpr] = [w, h, w, h, ratio];
  const dctx = direct.getContext('2d')!;
  let differ = 0;
  try {
    for (const [playhead, change] of [
      [SECONDS / 2, 'full'],
      [SECONDS / 2 + 7, 'playhead'],
      [SECONDS / 2 + 9, 'edit'],
      [SECONDS / 2 + 9, 'edit'],
      [SECONDS / 2 + 11, 'playhead'],
      [SECONDS / 2 + 11, 'edit'],
    ] as const) {
      frame(vp, playhead, change);
      drawFrame(dctx, frameOf(vp, playhead));
      const a = ctx.getImageData(0, 0, w, h).data;
      const b = dctx.getImageData(0, 0, w, h).data;
      for (let i = 0; i < a.length; i += 4) {
        if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) differ++;
      }
    }
  } finally {
    [canvas.width, canvas.height, dpr] = [WIDTH, HEIGHT, 1];
  }
  return differ;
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
 * A scrub at one pointer event per display frame, fitted: each animation frame paints the
 * timeline with the playhead moved on, as the view does. Frames dropped: display frames (of 1/60 s) that passed
 * without a callback.
 */
function scrub(frames: number): Promise<{ dropped: number; frames: number }> {
  const vp = viewAt(null);
  return rafLoop(frames, (n) => frame(vp, SECONDS / 4 + n * 2, 'playhead'));
}

/**
 * Runs `draw` in each of `frames` animation frames, counting the display frames skipped. It starts
 * on a page left idle for a second: the redraw rounds before it hold the page for seconds on end,
 * which a user's page never does, and its first frames would count the catching up after them.
 */
async function rafLoop(frames: number, draw: (n: number) => void): Promise<{ dropped: number; frames: number }> {
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  const period = 1000 / 60;
  return new Promise((resolve) => {
    let last = 0;
    let n = 0;
    let dropped = 0;
    const step = (now: number) => {
      if (last) dropped += Math.max(0, Math.round((now - last) / period) - 1);
      last = now;
      draw(n);
      if (++n < frames) requestAnimationFrame(step);
      else resolve({ dropped, frames });
    };
    requestAnimationFrame(step);
  });
}

/**
 * The same loop of animation frames with only a one-pixel change on the canvas: the frames the
 * page and the machine drop on their own, whatever the timeline costs.
 */
function idleScrub(frames: number): Promise<{ dropped: number; frames: number }> {
  return rafLoop(frames, (n) => {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = n % 2 ? '#262626' : '#292929';
    ctx.fillRect(0, 0, 1, 1);
  });
}

(window as unknown as { kv: unknown }).kv = { run, floor, scrub, idleScrub, differences, cueScenes: () => cueScenes };
