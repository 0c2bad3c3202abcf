// Playback in the real WebKitGTK window, heard through a null sink: what reaches the sink is
// recorded and measured. The recording is a 440 Hz tone for its first 295 s and seeded noise
// after, with two stretches of noise around the chunk joins at 60 s and 120 s: the tone tells
// which part is playing, and a piece of the noise heard is found in the source sample for
// sample, which tells exactly which media time the window played. After the recording, a short
// video with a 1 kHz tone of its own sits on the visual track.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model';
import { ffmpeg, waveformOf } from './support/media';
import { rowsOf, seedDraft } from './support/timeline';
import { HEADER_W } from '../ui/timeline/geometry';
import { SWITCH_X } from '../ui/timeline/hit-test';
import { artefactDir, openDraft, peaksDb, startWindow, type WindowApp } from './support/window';

let win: WindowApp;
let samples: Int16Array;
let draft: Draft;
const RATE = 48_000;

/** The parts of the recording, in order: seconds of tone, or of noise with its seed. */
const PARTS: { seconds: number; seed?: number }[] = [
  { seconds: 55 },
  { seconds: 10, seed: 1 },
  { seconds: 50 },
  { seconds: 10, seed: 2 },
  { seconds: 170 },
  { seconds: 305, seed: 7 },
];
const VIDEO_AT = 600;
/** The stretches of noise decoded by FFmpeg, left channel: where heard noise is looked up. */
let references: { from: number; samples: Int16Array }[] = [];

function decodeLeft(path: string, from: number, seconds: number): Int16Array {
  const raw = execFileSync('ffmpeg', [
    ...['-v', 'error', '-i', path, '-ss', String(from), '-t', String(seconds)],
    ...['-ac', '1', '-f', 's16le', '-'],
  ]);
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
}

function fixture(media: string): Draft {
  const path = join(media, '十分钟录音.mp3');
  const inputs = PARTS.flatMap(({ seconds, seed }) => [
    '-f',
    'lavfi',
    '-i',
    seed === undefined
      ? `sine=frequency=440:sample_rate=48000:duration=${seconds}`
      : `anoisesrc=color=white:sample_rate=48000:amplitude=0.125:seed=${seed}:duration=${seconds}`,
  ]);
  const concat = `${PARTS.map((_, i) => `[${i}]`).join('')}concat=n=${PARTS.length}:v=0:a=1,volume=4`;
  ffmpeg(...inputs, ...['-filter_complex', concat, '-ac', '2', '-b:a', '128k', path]);
  references = [
    [58, 5],
    [118, 5],
    [296, 8],
    [399, 5],
  ].map(([from, seconds]) => ({ from: from!, samples: decodeLeft(path, from!, seconds!) }));
  const video = join(media, '画面.mp4');
  ffmpeg(
    ...['-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=20'],
    ...['-f', 'lavfi', '-i', 'sine=frequency=1000:sample_rate=48000:duration=20'],
    ...['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-ac', '2', '-shortest', video],
  );
  const d = newDraft('窗口播放');
  d.materials.push({ id: 'rec', kind: 'audio', name: '十分钟录音.mp3', path, size: 1, duration: 600 });
  d.audio.push({ id: 'a1', materialId: 'rec', start: 0, in: 0, duration: 600, volume: 1, muted: false });
  d.materials.push({
    ...{ id: 'vid', kind: 'video', name: '画面.mp4', path: video, size: 1, duration: 20 },
    ...{ width: 640, height: 360, hasAudio: true },
  });
  d.visual.push({
    ...{ id: 'v1', materialId: 'vid', start: VIDEO_AT, in: 0, duration: 20, volume: 1, muted: false },
    ...{ scale: 1, x: 0, y: 0 },
  });
  d.cues.push(
    { id: 'j60', start: 58.8, end: 61, text: '跨过六十秒' },
    { id: 'c1', start: 100, end: 101.5, text: '前半段的一句' },
    { id: 'j120', start: 118.8, end: 121, text: '跨过一百二十秒' },
    { id: 'j300', start: 297.5, end: 298.5, text: '三百秒之前' },
    { id: 'c2', start: 300, end: 301.5, text: '正中间的一句' },
    { id: 'slow', start: 400, end: 401.5, text: '解码慢的一句' },
    { id: 'pic', start: VIDEO_AT + 5, end: VIDEO_AT + 6.5, text: '画面里的一句' },
  );
  return d;
}

/**
 * The stretches of sound in a recording (frame indices, left channel above -40 dBFS, gaps under
 * 5 ms bridged). On a busy machine the output can stall and insert silence, so times are read
 * from what was heard, not from where in the recording it fell.
 */
function soundRuns(rec: Int16Array): { from: number; to: number }[] {
  const runs: { from: number; to: number }[] = [];
  for (let f = 0; f < rec.length / 2; f++) {
    if (Math.abs(rec[2 * f]!) <= 328) continue;
    const last = runs[runs.length - 1];
    if (last && f - last.to < 240) last.to = f;
    else runs.push({ from: f, to: f });
  }
  return runs;
}

const longest = (runs: { from: number; to: number }[]) =>
  runs.reduce((a, b) => (b.to - b.from > a.to - a.from ? b : a));

/** Pitch of the left channel between two frames, from its upward zero crossings. */
function pitch(rec: Int16Array, from: number, to: number): number {
  let ups = 0;
  for (let f = from + 1; f < to; f++) if (rec[2 * (f - 1)]! < 0 && rec[2 * f]! >= 0) ups++;
  return (ups * RATE) / (to - from);
}

const PIECE = 2400;

/**
 * The media time (s) at the end of a 50 ms piece of heard noise: where it matches the reference
 * best, by normalised correlation at every offset within `radius` frames of `near`.
 */
function match(piece: ArrayLike<number>, near: number, radius: number): { t: number; score: number } {
  const ref = references.find((r) => near >= r.from && near <= r.from + r.samples.length / RATE)!;
  const reference = ref.samples;
  let energy = 0;
  for (let j = 0; j < PIECE; j++) energy += piece[j]! * piece[j]!;
  const norm = Math.sqrt(energy);
  const squares = new Float64Array(reference.length + 1);
  reference.forEach((v, i) => (squares[i + 1] = squares[i]! + v * v));
  const centre = Math.round((near - ref.from) * RATE) - PIECE;
  let [best, bestAt] = [-1, 0];
  for (let o = Math.max(0, centre - radius); o <= Math.min(reference.length - PIECE, centre + radius); o++) {
    let dot = 0;
    for (let j = 0; j < PIECE; j++) dot += piece[j]! * reference[o + j]!;
    const c = dot / (norm * Math.sqrt(squares[o + PIECE]! - squares[o]!) || 1);
    if (c > best) [best, bestAt] = [c, o];
  }
  return { t: ref.from + (bestAt + PIECE) / RATE, score: best };
}

/**
 * What was heard, left channel, with the silences between stretches of sound left out (the output
 * stalling on a busy machine inserts them; they are not media), and where each left-out silence
 * fell in it.
 */
function heardSound(rec: Int16Array, runs: { from: number; to: number }[]) {
  const heard: number[] = [];
  const holes: number[] = [];
  for (const run of runs) {
    if (heard.length) holes.push(heard.length);
    for (let f = run.from; f <= run.to; f++) heard.push(rec[2 * f]!);
  }
  return { heard, holes };
}

/**
 * The media heard, stretch by stretch: each 50 ms piece ending every 10 ms of `heard` is found in
 * the source, and consecutive pieces that agree form one step. Between two steps the media time
 * jumped by `slip` frames somewhere from `from` to `to` (media seconds); pieces straddling the
 * jump match nothing and are left out.
 */
interface Step {
  at: number; // heard index where the step ends
  t: number; // media time there
  from: number;
  to: number;
  slip: number;
}
function mediaTrace(heard: number[], near: number): Step[] {
  const steps: Step[] = [];
  let last: { at: number; t: number } | null = null;
  let lost = 0;
  for (let at = PIECE; at <= heard.length; at += 480) {
    const piece = heard.slice(at - PIECE, at);
    const guess = last ? last.t + (at - last.at) / RATE : near;
    let found: { t: number; score: number } = match(piece, guess, last ? 4 : RATE);
    if (found.score < 0.9 && last) found = match(piece, guess, RATE / 2);
    if (found.score < 0.9) {
      lost++;
      continue;
    }
    const slip = Math.round((found.t - guess) * RATE);
    if (!last || Math.abs(slip) > 2 || lost)
      steps.push({
        at,
        t: found.t,
        from: last ? last.t : found.t - PIECE / RATE,
        to: found.t - PIECE / RATE,
        slip: last ? slip : 0,
      });
    else Object.assign(steps[steps.length - 1]!, { at, t: found.t });
    last = { at, t: found.t };
    lost = 0;
  }
  return steps;
}

/** The media time at heard index `i`, from the last step found before it. */
function mediaAt(steps: Step[], i: number): number {
  const s = [...steps].reverse().find((x) => x.at <= i) ?? steps[0]!;
  return s.t + (i - s.at) / RATE;
}

const shown = () => win.run(() => document.getElementById('time')!.textContent!.split(' / ')[0]!);
/**
 * The media times of the first and the last sound heard, from the trace of what was heard: the
 * silences of a stalled output and the moments the recording lost do not move them.
 */
function mediaSpan(rec: Int16Array, runs: { from: number; to: number }[], start: number) {
  const { heard } = heardSound(rec, runs);
  const steps = mediaTrace(heard, start + PIECE / RATE);
  expect(steps.length).toBeGreaterThan(0); // some of it was found in the source
  return { from: steps[0]!.to, to: mediaAt(steps, heard.length) };
}

const clock = (text: string) => {
  const [h, m, s] = text.split(':').map(Number);
  return h! * 3600 + m! * 60 + s!;
};
/**
 * Steps through the cues with ↑ and ↓ until the time display shows `time`, the start of a cue
 * (the keys reach the page a moment after xdotool returns). The cue reached is selected.
 */
async function toCue(time: string): Promise<void> {
  for (let steps = 0; steps < 8; steps++) {
    const now = await shown();
    if (now === time) return;
    win.key(clock(now) < clock(time) ? 'Down' : 'Up');
    await win.waitFor((t: string) => !document.getElementById('time')!.textContent!.startsWith(t), now, 5000);
  }
  throw new Error(`no cue starts at ${time}`);
}
/** Waits until the time display has reached `seconds`. */
const reached = (seconds: number) =>
  win.waitFor(
    (t: number) => {
      const [h, m, s] = document.getElementById('time')!.textContent!.split(' / ')[0]!.split(':').map(Number);
      return h! * 3600 + m! * 60 + s! >= t;
    },
    seconds,
    10_000,
  );
const settle = (ms: number) => new Promise((r) => setTimeout(r, ms));
/** Replays the selected cue with R, recording what is heard until it has stopped. */
async function replayRecorded(): Promise<Int16Array> {
  const rec = win.record();
  await settle(300);
  win.key('r');
  await win.waitFor(() => document.getElementById('btn-play')!.textContent === '❚❚');
  await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶', undefined, 10_000);
  await settle(500);
  return rec.stop();
}
const playing = () => win.run(() => document.getElementById('btn-play')!.textContent === '❚❚');
/** Plays from the playhead with space until the display has reached `until`, recording what is heard. */
async function playRecorded(until: number): Promise<Int16Array> {
  const rec = win.record();
  await settle(300);
  win.key('space');
  await win.waitFor(() => document.getElementById('btn-play')!.textContent === '❚❚');
  await reached(until);
  win.key('space');
  await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
  await settle(400);
  return rec.stop();
}

/**
 * The upper half of the stage as the window shows it (the subtitle is drawn in the lower half):
 * the share of its pixels that are not black.
 */
async function stageLit(): Promise<number> {
  const r = await win.run(() => {
    const b = document.getElementById('stage-media')!.getBoundingClientRect();
    return {
      x: Math.ceil(b.x) + 4,
      y: Math.ceil(b.y) + 4,
      w: Math.floor(b.width) - 8,
      h: Math.floor(b.height / 2) - 8,
    };
  });
  const shot = join(artefactDir(), 'window-stage.png');
  win.screenshot(shot);
  const rgb = execFileSync('ffmpeg', [
    ...['-v', 'error', '-i', shot, '-vf', `crop=${r.w}:${r.h}:${r.x}:${r.y}`],
    ...['-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
  ]);
  let lit = 0;
  for (const v of rgb) if (v > 24) lit++;
  return lit / rgb.length;
}

/**
 * Timeline seconds per second of the page's clock while playing: each change of the time display
 * (tenths) over `ms`, and the least-squares slope through them.
 */
async function pace(ms: number): Promise<number> {
  const points = await win.run(async (span: number) => {
    const out: [number, number][] = [];
    const t0 = performance.now();
    let last = '';
    while (performance.now() - t0 < span) {
      const text = document.getElementById('time')!.textContent!.split(' / ')[0]!;
      if (text !== last) {
        last = text;
        const [h, m, s] = text.split(':').map(Number);
        out.push([performance.now() / 1000, h! * 3600 + m! * 60 + s!]);
      }
      await new Promise((r) => setTimeout(r, 5));
    }
    return out;
  }, ms);
  expect(points.length).toBeGreaterThan(20);
  const n = points.length;
  const [mx, my] = points.reduce(([a, b], [x, y]) => [a + x / n, b + y / n], [0, 0]);
  const sxy = points.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const sxx = points.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return sxy / sxx;
}

/** The media time heard first: traced from the first stretch found, back to where the sound began. */
function firstHeard(rec: Int16Array, near: number): number {
  const { heard } = heardSound(rec, soundRuns(rec));
  const steps = mediaTrace(heard, near + PIECE / RATE);
  expect(steps.length).toBeGreaterThan(0);
  return mediaAt(steps, 0);
}

beforeAll(async () => {
  win = await startWindow({
    prepare: (root, dataDir) => {
      const media = join(root, 'media');
      mkdirSync(media, { recursive: true });
      draft = fixture(media);
      seedDraft(dataDir, draft, { rec: waveformOf(draft.materials[0]!.path) });
    },
  });
  await openDraft(win, draft.name);
}, 180_000);

afterAll(async () => {
  await win?.stop();
});

describe('playback heard through the null sink', () => {
  it('the first play after opening waits for a slow decoder: the first sound is the media at the playhead', async () => {
    // Every decoded chunk reaches the page 2.5 s late, longer than a start waits for its chunks.
    await win.run(() => {
      const w = window as unknown as { fetch: typeof fetch; kvSlowed: number; kvFetch?: typeof fetch };
      const real = w.fetch.bind(w);
      w.kvSlowed = 0;
      w.kvFetch = real;
      w.fetch = async (input, init) => {
        const res = await real(input, init);
        if (!String(input instanceof Request ? input.url : input).includes('decode_pcm')) return res;
        w.kvSlowed++;
        await new Promise((r) => setTimeout(r, 2500));
        return res;
      };
    });
    try {
      await toCue('00:06:40.0'); // 400 s to 401.5 s, never decoded before
      samples = await replayRecorded();
    } finally {
      await win.run(() => {
        const w = window as unknown as { fetch: typeof fetch; kvFetch?: typeof fetch };
        if (w.kvFetch) w.fetch = w.kvFetch;
      });
    }
    expect(await win.run(() => (window as unknown as { kvSlowed: number }).kvSlowed)).toBeGreaterThan(0);
    const first = firstHeard(samples, 400);
    expect(first).toBeGreaterThanOrEqual(399.995);
    expect(first).toBeLessThan(400.03);
    expect(Math.abs(mediaSpan(samples, soundRuns(samples), 400).to - 401.5)).toBeLessThan(0.01);
  });

  it('plays the part under the playhead after a seek, and pause silences it where it stopped', async () => {
    await toCue('00:05:00.0'); // the middle of the recording
    const rec = win.record();
    await settle(300);
    win.key('space');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '❚❚');
    await reached(301.5);
    win.key('space');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
    const stoppedAt = await shown();
    await settle(600);
    const samples = await rec.stop();
    win.screenshot(join(artefactDir(), 'window-playing-paused.png'));

    const runs = soundRuns(samples);
    expect(runs.length).toBeGreaterThan(0);
    expect(Math.max(...peaksDb(samples))).toBeGreaterThan(-12);
    // Noise: the second half, where the playhead was put; the sound began there…
    const last = runs[runs.length - 1]!;
    expect(pitch(samples, runs[0]!.from, last.to)).toBeGreaterThan(4000);
    const span = mediaSpan(samples, runs, 300);
    // (The first pieces heard may not be found while the output settles: the first one found
    // can be a little past the playhead, never before it.)
    expect(span.from).toBeGreaterThanOrEqual(299.999);
    expect(span.from).toBeLessThan(300.25);
    // …and ended where the playhead stopped (the display shows tenths), nothing playing after the
    // pause: the last 0.4 s of the recording are silent.
    expect(Math.abs(span.to - clock(stoppedAt))).toBeLessThan(0.15);
    expect(samples.length / 2 - last.to).toBeGreaterThan(0.4 * RATE);
  });

  it('seeks back to the first half and plays 440 Hz there', async () => {
    await toCue('00:01:40.0');
    const rec = win.record();
    await settle(200);
    win.key('space');
    await reached(101);
    win.key('space');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
    await settle(300);
    samples = await rec.stop();
    const runs = soundRuns(samples);
    expect(runs.length).toBeGreaterThan(0);
    const run = longest(runs);
    expect(pitch(samples, run.from + 480, run.to - 480)).toBeCloseTo(440, -1);
  });

  it('replays a cue and stops on its end: 1.5 s of sound, and the playhead at the end', async () => {
    await toCue('00:05:00.0'); // 300 s to 301.5 s
    samples = await replayRecorded();
    const runs = soundRuns(samples);
    expect(await shown()).toBe('00:05:01.5');
    expect(await playing()).toBe(false);
    // The last sound heard is the media at the cue's end, within 0.01 s.
    expect(Math.abs(mediaSpan(samples, runs, 300).to - 301.5)).toBeLessThan(0.01);
  });

  // Chunks are decoded 10 s at a time; the cue crosses a join. Every 10 ms, the 50 ms heard
  // before it is found in the source. The recording itself can lose a moment on a busy machine,
  // so a jump of the media time counts only where it happened: a gap, a repeat or a slip at the
  // join is the player's.
  it.each([
    ['00:00:58.8', 60],
    ['00:01:58.8', 120],
  ])('replays the cue at %s across the chunk join without a gap or a repeat', async (time, join) => {
    await toCue(time);
    samples = await replayRecorded();
    const { heard, holes } = heardSound(samples, soundRuns(samples));
    const steps = mediaTrace(heard, join - 1.2);
    expect(steps.some((s) => s.to <= join && join <= s.t)).toBe(true); // the join was heard
    const seams = steps.filter((s) => s.slip !== 0 && s.from - 0.002 <= join && join <= s.to + 0.002);
    expect(seams.map((s) => `${s.slip} frames between ${s.from.toFixed(3)} and ${s.to.toFixed(3)} s`)).toEqual([]);
    // Nor did a silence fall into the join.
    expect(holes.map((h) => mediaAt(steps, h)).filter((t) => Math.abs(t - join) < 0.02)).toEqual([]);
  });

  it('plays across the chunk join at 300 s without a gap or a repeat', async () => {
    await toCue('00:04:57.5');
    samples = await playRecorded(301.2);
    const { heard, holes } = heardSound(samples, soundRuns(samples));
    const steps = mediaTrace(heard, 297.5 + PIECE / RATE);
    expect(steps.some((s) => s.to <= 300 && 300 <= s.t)).toBe(true); // the join was heard
    const seams = steps.filter((s) => s.slip !== 0 && s.from - 0.002 <= 300 && 300 <= s.to + 0.002);
    expect(seams.map((s) => `${s.slip} frames between ${s.from.toFixed(3)} and ${s.to.toFixed(3)} s`)).toEqual([]);
    expect(holes.map((h) => mediaAt(steps, h)).filter((t) => Math.abs(t - 300) < 0.02)).toEqual([]);
  });

  it('at 1.5× the playhead runs 1.5 times as fast as the clock, and the tone keeps its pitch', async () => {
    await toCue('00:01:40.0'); // the tone, until 115 s
    const speed = () => win.run(() => (document.getElementById('pb-speed') as HTMLSelectElement).value);
    win.key('bracketright', 'bracketright');
    await win.waitFor(() => (document.getElementById('pb-speed') as HTMLSelectElement).value === '1.5');
    try {
      const rec = win.record();
      await settle(300);
      win.key('space');
      await win.waitFor(() => document.getElementById('btn-play')!.textContent === '❚❚');
      await reached(100.3);
      const rate = await pace(4000);
      win.key('space');
      await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
      await settle(300);
      samples = await rec.stop();
      expect(rate / 1.5).toBeGreaterThan(0.97);
      expect(rate / 1.5).toBeLessThan(1.03);
      const run = longest(soundRuns(samples));
      expect((run.to - run.from) / RATE).toBeGreaterThan(2);
      expect(Math.abs(pitch(samples, run.from + 480, run.to - 480) / 440 - 1)).toBeLessThan(0.02);
    } finally {
      win.key('bracketleft', 'bracketleft');
      await win.waitFor(() => (document.getElementById('pb-speed') as HTMLSelectElement).value === '1');
    }
    expect(await speed()).toBe('1');
  });

  it('while playing shows the cue on the stage: a picture of the editor kept for the eye', async () => {
    // Painted pixels of the stage overlay (the subtitle layer), in its lower half.
    const ink = () =>
      win.run(() => {
        const c = document.querySelector<HTMLCanvasElement>('#stage-media .stage-overlay')!;
        const data = c.getContext('2d')!.getImageData(0, c.height / 2, c.width, c.height / 2).data;
        let n = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) n++;
        return n;
      });
    await toCue('00:01:40.0');
    win.key('space');
    await reached(100.5);
    win.screenshot(join(artefactDir(), 'window-playing.png'));
    const during = await ink();
    win.key('space');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
    expect(during).toBeGreaterThan(200);
    // After the cue the stage is clear again.
    await toCue('00:01:58.8');
    win.key('Left'); // back 2 s: 116.8 s, between the cues
    await win.waitFor(() => !document.getElementById('time')!.textContent!.startsWith('00:01:58.8'));
    expect(await ink()).toBe(0);
  });

  it('a volume change while playing changes the level heard: 100 % to 50 % is 6 dB down', async () => {
    await toCue('00:01:40.0'); // the tone: one steady level
    const box = await win.run(() => {
      const r = document.getElementById('timeline')!.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    const row = rowsOf(box, draft).find((r) => r.kind === 'audio')!;
    await win.click({ x: box.x + HEADER_W + 40, y: box.y + row.y + row.h / 2 });
    await win.waitFor(() => !!document.querySelector('[data-field="volume"] .insp-num'));
    const rec = win.record();
    await settle(200);
    await win.click('#btn-play');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '❚❚');
    await reached(clock(await shown()) + 1.2);
    await win.click('[data-field="volume"] .insp-num');
    win.key('ctrl+a');
    win.type('50');
    await win.waitFor(() => document.querySelector('[data-field="volume"] .insp-db')!.textContent === '-6.0 dB');
    await reached(clock(await shown()) + 1.2);
    await win.click('#btn-play');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
    await settle(300);
    samples = await rec.stop();

    // RMS level of every 50 ms heard; the first and the last quarter are before and after.
    const { heard } = heardSound(samples, soundRuns(samples));
    const levels: number[] = [];
    for (let f = 0; f + 2400 <= heard.length; f += 2400) {
      let sum = 0;
      for (let j = f; j < f + 2400; j++) sum += heard[j]! ** 2;
      levels.push(10 * Math.log10(sum / 2400 / 32768 ** 2));
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[xs.length >> 1]!;
    const quarter = Math.floor(levels.length / 4);
    const before = median(levels.slice(0, quarter));
    const after = median(levels.slice(-quarter));
    expect(before).toBeGreaterThan(-20);
    expect(after - before).toBeCloseTo(-6.02, 0);
  });

  it('hiding the visual track shows black on the stage while its sound goes on', async () => {
    const eye = async () => {
      const box = await win.run(() => {
        const r = document.getElementById('timeline')!.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      const row = rowsOf(box, draft).find((r) => r.kind === 'visual')!;
      await win.click({ x: box.x + SWITCH_X.eye, y: box.y + row.y + row.h / 2 });
    };
    await toCue('00:10:05.0');
    win.key('space');
    await reached(VIDEO_AT + 5.5);
    const shown = await stageLit();
    win.key('space');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
    expect(shown).toBeGreaterThan(0.5); // the picture is there while the track shows

    await eye();
    try {
      await toCue('00:10:05.0');
      const rec = win.record();
      await settle(300);
      win.key('space');
      await reached(VIDEO_AT + 5.5);
      const hidden = await stageLit();
      await reached(VIDEO_AT + 6.2);
      win.key('space');
      await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶');
      await settle(300);
      samples = await rec.stop();
      win.screenshot(join(artefactDir(), 'window-visual-hidden.png'));
      const run = longest(soundRuns(samples));
      expect(hidden).toBeLessThan(0.01);
      expect((run.to - run.from) / RATE).toBeGreaterThan(0.6);
      expect(pitch(samples, run.from + 480, run.to - 480)).toBeCloseTo(1000, -1);
    } finally {
      await eye();
    }
  });
});
