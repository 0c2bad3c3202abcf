// The subtitle list as FFmpeg reads it: every picture must start at the millisecond the list
// gives, not on the 40 ms steps a picture file's default clock would round it down to; and the
// list cut into parts, some of them FIFOs written only once FFmpeg waits on them, must give the
// same pictures at the same times.
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, describe, expect, it } from 'vitest';
import { BLANK_PNG } from '../ui/export/args';
import { bandParts, bandPicture, bandSchedule, onFrameGrid } from '../ui/export/bands';
import { cueIndexAt, type Cue } from '../ui/model';
import { ffmpeg } from './support/media';

const root = mkdtempSync(join(tmpdir(), 'kvcut-cue-times-'));
afterAll(() => rmSync(root, { recursive: true, force: true }));

const COLOURS = ['red', 'lime', 'blue'];

function picture(dir: string, name: string, colour: string): void {
  ffmpeg('-f', 'lavfi', '-i', `color=${colour}:s=16x8`, '-frames:v', '1', '-pix_fmt', 'rgba', join(dir, name));
}

/** The times at which the list's pictures come, as FFmpeg's concat reader gives them. */
async function pictureTimes(list: string): Promise<number[]> {
  const { stdout } = await promisify(execFile)('ffprobe', [
    '-v', 'error', '-f', 'concat', '-safe', '0', '-i', list,
    '-show_entries', 'frame=pts_time', '-of', 'default=nw=1:nk=1',
  ]); // prettier-ignore
  return stdout.trim().split('\n').map(Number);
}

const cues = [
  { id: 'a', start: 1.01, end: 2.023, text: 'A' },
  { id: 'b', start: 2.03, end: 3.517, text: 'B' },
  { id: 'c', start: 3.517, end: 3.559, text: 'A' },
  { id: 'd', start: 61.999, end: 62.04, text: 'C' },
  { id: 'e', start: 63.5, end: 64.001, text: 'D' },
  { id: 'f', start: 65.04, end: 66, text: 'E' },
];
// blank, A, blank, B, A (touching B), blank, C, blank, D, blank, E, and the closing blank
const times = [0, 1.01, 2.023, 2.03, 3.517, 3.559, 61.999, 62.04, 63.5, 64.001, 65.04, 66, 70];

type Layout = 'one list' | 'parts in files' | 'later parts through FIFOs' | 'every part through a FIFO';

/** Writes the list as laid out; answers the list to give FFmpeg and what to do once it reads. */
function writeList(dir: string, layout: Layout): { list: string; feed: () => Promise<unknown> } {
  const schedule = bandSchedule(cues, 70);
  const list = join(dir, 'subs.ffconcat');
  if (layout === 'one list') {
    writeFileSync(list, schedule.concat);
    return { list, feed: async () => {} };
  }
  // One new picture a part: every cut there can be.
  const { top, parts } = bandParts(schedule, 1);
  expect(parts.length).toBe(3);
  writeFileSync(list, top);
  const later = layout === 'parts in files' ? [] : layout === 'every part through a FIFO' ? parts : parts.slice(1);
  for (const p of parts) {
    if (later.includes(p)) execFileSync('mkfifo', [join(dir, p.name)]);
    else writeFileSync(join(dir, p.name), p.text);
  }
  // Opening a FIFO to write waits until FFmpeg opens it to read.
  return { list, feed: () => Promise.all(later.map((p) => writeFile(join(dir, p.name), p.text))) };
}

describe('burned-in cue times', () => {
  const layouts: Layout[] = ['one list', 'parts in files', 'later parts through FIFOs', 'every part through a FIFO'];
  it.each(layouts)('reach FFmpeg to the millisecond: %s', async (layout) => {
    const dir = mkdtempSync(join(root, 'l-'));
    const schedule = bandSchedule(cues, 70);
    picture(dir, BLANK_PNG, 'black@0');
    schedule.texts.forEach((_, i) => picture(dir, bandPicture(i), 'red'));
    const { list, feed } = writeList(dir, layout);
    const [got] = await Promise.all([pictureTimes(list), feed()]);
    expect(got).toEqual(times);
  });

  // A cue off the frame grid, a gap shorter than a frame, a cue shorter than a frame, cues that
  // touch, and ends between frames, at a rate the intro is and is not a whole number of frames of.
  const offGrid: Cue[] = [
    { id: 'a', start: 1.01, end: 2, text: 'A' },
    { id: 'b', start: 2.015, end: 2.515, text: 'B' },
    { id: 'c', start: 3, end: 3.01, text: 'C' },
    { id: 'd', start: 3.5, end: 3.52, text: 'A' },
    { id: 'e', start: 3.52, end: 4.049, text: 'B' },
  ];
  it.each([
    [30, 0.1],
    [25, 0.1],
    [25, 0],
  ])('show on the frames the stage shows them on (%i fps, intro %s s)', (fps, intro) => {
    const duration = 5;
    const dir = mkdtempSync(join(root, 'g-'));
    const schedule = bandSchedule(onFrameGrid(offGrid, fps, intro), duration);
    picture(dir, BLANK_PNG, 'black@0');
    schedule.texts.forEach((_, i) => picture(dir, bandPicture(i), COLOURS[i]!));
    const list = join(dir, 'grid.ffconcat');
    writeFileSync(list, schedule.concat);
    const shown = overlaidFrames(list, fps, intro, duration + intro).map((rgb) => colourIndex(rgb));
    const expected = shown.map((_, n) => {
      const i = cueIndexAt(offGrid, n / fps - intro);
      return i < 0 ? -1 : schedule.texts.indexOf(offGrid[i]!.text);
    });
    expect(shown).toEqual(expected);
  });
});

/** Each output frame's first pixel after the list is laid over a black picture as an export does. */
function overlaidFrames(list: string, fps: number, intro: number, seconds: number): number[][] {
  const out = execFileSync('ffmpeg', [
    '-v', 'error', '-f', 'lavfi', '-i', `color=black:s=16x8:r=${fps}:d=${seconds}`,
    '-f', 'concat', '-safe', '0', '-i', list,
    '-filter_complex', `[1:v]setpts=PTS+${intro}/TB[s];[0:v][s]overlay=0:0:eof_action=pass[o]`,
    '-map', '[o]', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-',
  ], { maxBuffer: 1 << 26 }); // prettier-ignore
  const frame = 16 * 8 * 3;
  return Array.from({ length: out.length / frame }, (_, n) => [...out.subarray(n * frame, n * frame + 3)]);
}

function colourIndex([r, g, b]: number[]): number {
  if (r! > 128) return 0;
  if (g! > 128) return 1;
  if (b! > 128) return 2;
  return -1;
}
