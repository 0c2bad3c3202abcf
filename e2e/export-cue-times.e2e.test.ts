// The subtitle list as FFmpeg reads it: every picture must start at the millisecond the list
// gives, not on the 40 ms steps a picture file's default clock would round it down to.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { BLANK_PNG } from '../ui/export/args';
import { bandPicture, bandSchedule } from '../ui/export/bands';
import { ffmpeg } from './support/media';

const dir = mkdtempSync(join(tmpdir(), 'kvcut-cue-times-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function picture(name: string, colour: string): void {
  ffmpeg('-f', 'lavfi', '-i', `color=${colour}:s=16x8`, '-frames:v', '1', '-pix_fmt', 'rgba', join(dir, name));
}

/** The times at which the list's pictures come, as FFmpeg's concat reader gives them. */
function pictureTimes(list: string): number[] {
  const out = execFileSync('ffprobe', [
    '-v', 'error', '-f', 'concat', '-safe', '0', '-i', list,
    '-show_entries', 'frame=pts_time', '-of', 'default=nw=1:nk=1',
  ]); // prettier-ignore
  return out.toString().trim().split('\n').map(Number);
}

describe('burned-in cue times', () => {
  it('reach FFmpeg to the millisecond', () => {
    const cues = [
      { id: 'a', start: 1.01, end: 2.023, text: 'A' },
      { id: 'b', start: 2.03, end: 3.517, text: 'B' },
      { id: 'c', start: 3.517, end: 3.559, text: 'A' },
      { id: 'd', start: 61.999, end: 62.04, text: 'C' },
    ];
    const schedule = bandSchedule(cues, 70);
    picture(BLANK_PNG, 'black@0');
    schedule.texts.forEach((_, i) => picture(bandPicture(i), 'red'));
    const list = join(dir, 'subs.ffconcat');
    writeFileSync(list, schedule.concat);
    // blank, A, blank, B, A (touching B), blank, C, and the closing blank
    expect(pictureTimes(list)).toEqual([0, 1.01, 2.023, 2.03, 3.517, 3.559, 61.999, 62.04, 70]);
  });
});
