// Playback in the real WebKitGTK window, heard through a null sink: what reaches the sink is
// recorded and measured. The recording is a 440 Hz tone for its first five minutes and seeded
// noise after: the tone tells which half is playing, and a piece of the noise heard is found in
// the source sample for sample, which tells exactly which media time the window played.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model';
import { ffmpeg } from './support/media';
import { seedDraft } from './support/timeline';
import { artefactDir, openDraft, peaksDb, startWindow, type WindowApp } from './support/window';

let win: WindowApp;
let samples: Int16Array;
let reference: Int16Array;
const REF_FROM = 299;
let draft: Draft;
const RATE = 48_000;

function fixture(media: string): Draft {
  const path = join(media, '十分钟录音.mp3');
  ffmpeg(
    ...['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=300'],
    ...['-f', 'lavfi', '-i', 'anoisesrc=color=white:sample_rate=48000:amplitude=0.125:seed=7:duration=300'],
    ...['-filter_complex', '[0][1]concat=n=2:v=0:a=1,volume=4', '-ac', '2', '-b:a', '128k', path],
  );
  // The second half as decoded by FFmpeg, left channel, from 299 s: where heard noise is looked up.
  const raw = execFileSync('ffmpeg', [
    '-v',
    'error',
    '-i',
    path,
    '-ss',
    String(REF_FROM),
    '-t',
    '4',
    '-ac',
    '1',
    '-f',
    's16le',
    '-',
  ]);
  reference = new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
  const d = newDraft('窗口播放');
  d.materials.push({ id: 'rec', kind: 'audio', name: '十分钟录音.mp3', path, size: 1, duration: 600 });
  d.audio.push({ id: 'a1', materialId: 'rec', start: 0, in: 0, duration: 600, volume: 1, muted: false });
  d.cues.push(
    { id: 'c1', start: 100, end: 101.5, text: '前半段的一句' },
    { id: 'c2', start: 300, end: 301.5, text: '正中间的一句' },
  );
  return d;
}

/** Where the sound is: first and last sample index (per channel) above -40 dBFS. */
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

/**
 * The media time (s) reached at frame `at` of the recording: the 50 ms of noise before it, found
 * in the reference by normalised correlation at every offset within a second of `near`.
 */
function mediaTimeOf(rec: Int16Array, at: number, near: number): number {
  const n = 2400;
  const piece = Float64Array.from({ length: n }, (_, j) => rec[2 * (at - n + j)]!);
  const norm = Math.sqrt(piece.reduce((sum, v) => sum + v * v, 0));
  const squares = new Float64Array(reference.length + 1);
  reference.forEach((v, i) => (squares[i + 1] = squares[i]! + v * v));
  const centre = Math.round((near - REF_FROM) * RATE) - n;
  let [best, bestAt] = [-1, 0];
  for (let o = Math.max(0, centre - RATE); o <= Math.min(reference.length - n, centre + RATE); o++) {
    let dot = 0;
    for (let j = 0; j < n; j++) dot += piece[j]! * reference[o + j]!;
    const c = dot / (norm * Math.sqrt(squares[o + n]! - squares[o]!) || 1);
    if (c > best) [best, bestAt] = [c, o];
  }
  expect(best).toBeGreaterThan(0.9);
  return REF_FROM + (bestAt + n) / RATE;
}

const shown = () => win.run(() => document.getElementById('time')!.textContent!.split(' / ')[0]!);
/**
 * The media times of the first and the last sound heard. Silence the output inserted when it
 * stalled is not media, so both are counted in sounding frames from the end of the longest
 * stretch, the one found in the reference.
 */
function mediaSpan(rec: Int16Array, runs: { from: number; to: number }[], start: number) {
  const i = runs.indexOf(longest(runs));
  const frames = (list: { from: number; to: number }[]) => list.reduce((n, r) => n + r.to - r.from + 1, 0);
  const before = frames(runs.slice(0, i + 1));
  const at = mediaTimeOf(rec, runs[i]!.to + 1, start + before / RATE);
  return { from: at - before / RATE, to: at + frames(runs.slice(i + 1)) / RATE };
}

const clock = (text: string) => {
  const [h, m, s] = text.split(':').map(Number);
  return h! * 3600 + m! * 60 + s!;
};
/** The keys reach the page a moment after xdotool returns. */
const shows = (time: string) =>
  win.waitFor((t: string) => document.getElementById('time')!.textContent!.startsWith(t), time, 5000);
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
const playing = () => win.run(() => document.getElementById('btn-play')!.textContent === '❚❚');
const settle = (ms: number) => new Promise((r) => setTimeout(r, ms));

beforeAll(async () => {
  win = await startWindow({
    prepare: (root, dataDir) => {
      const media = join(root, 'media');
      mkdirSync(media, { recursive: true });
      draft = fixture(media);
      seedDraft(dataDir, draft);
    },
  });
  await openDraft(win, draft.name);
}, 180_000);

afterAll(async () => {
  await win?.stop();
});

describe('playback heard through the null sink', () => {
  it('plays the part under the playhead after a seek, and pause silences it where it stopped', async () => {
    win.key('Down', 'Down'); // the second cue: the middle of the recording
    await shows('00:05:00.0');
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
    // (A start later than its moment is cut at the front rather than shifted, so on a busy
    // machine the first sound can be a little past the playhead, never before it.)
    expect(span.from).toBeGreaterThanOrEqual(299.999);
    expect(span.from).toBeLessThan(300.25);
    // …and ended where the playhead stopped (the display shows tenths), nothing playing after the
    // pause: the last 0.4 s of the recording are silent.
    expect(Math.abs(span.to - clock(stoppedAt))).toBeLessThan(0.15);
    expect(samples.length / 2 - last.to).toBeGreaterThan(0.4 * RATE);
  });

  it('seeks back to the first half and plays 440 Hz there', async () => {
    // ↑ goes to the start of the cue the playhead is in first, then to the one before.
    win.key('Up');
    await shows('00:05:00.0');
    win.key('Up');
    await shows('00:01:40.0');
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
    win.key('Down'); // the second cue again: 300 s to 301.5 s
    await shows('00:05:00.0');
    const rec = win.record();
    await settle(300);
    win.key('r');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '❚❚');
    await win.waitFor(() => document.getElementById('btn-play')!.textContent === '▶', undefined, 10_000);
    await settle(500);
    samples = await rec.stop();
    const runs = soundRuns(samples);
    expect(await shown()).toBe('00:05:01.5');
    expect(await playing()).toBe(false);
    // The last sound heard is the media at the cue's end, within 0.01 s.
    expect(Math.abs(mediaSpan(samples, runs, 300).to - 301.5)).toBeLessThan(0.01);
  });
});
