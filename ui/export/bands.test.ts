import { describe, expect, it } from 'vitest';
import type { Cue } from '../model';
import { bandParts, bandSchedule, type BandEntry } from './bands';

const cue = (start: number, end: number, text: string): Cue => ({ id: `${start}`, start, end, text });

/** The entries a list text names, read back: picture number (-1 blank) and milliseconds. */
function entriesOf(text: string): BandEntry[] {
  const lines = text.split('\n');
  const out: BandEntry[] = [];
  lines.forEach((l, i) => {
    const d = lines[i + 2];
    if (!l.startsWith('file ') || !d?.startsWith('duration ')) return;
    const name = l.slice(5);
    out.push({
      picture: name === 'blank.png' ? -1 : Number(name.slice(1, 6)),
      ms: Math.round(Number(d.slice(9)) * 1000),
    });
  });
  return out;
}

// Texts repeat, some cues are hidden by the next one, some touch: picture numbers jump.
const busy = [
  ...Array.from({ length: 60 }, (_, i) => cue(i * 0.37, i * 0.37 + 0.3, `T${(i * 7) % 23}`)),
  cue(30, 31, 'hidden'),
  cue(30, 30.5, 'shown'),
  cue(30.5, 32, 'T1'),
];

describe('the subtitle list in parts', () => {
  const cases: [string, Cue[], number, number, number[]][] = [
    // name, cues, duration, pictures of the first part, expected pictures of each part
    ['no cues: one part of blank', [], 10, 16, [0]],
    ['fewer texts than a part holds', [cue(1, 2, 'A'), cue(3, 4, 'B'), cue(5, 6, 'A')], 10, 16, [2]],
    ['each part twice the new pictures of the one before', busy, 40, 2, [2, 6, 14, 25]],
    ['the last part waits for every picture, hidden ones too', busy, 40, 16, [16, 25]],
  ];
  it.each(cases)('%s', (_n, cues, duration, first, pictures) => {
    const schedule = bandSchedule(cues, duration);
    const { top, parts } = bandParts(schedule, first);
    expect(parts.map((p) => p.pictures)).toEqual(pictures);
    // The parts hold the single list's entries, in order, cut only between entries.
    expect(parts.flatMap((p) => entriesOf(p.text))).toEqual(schedule.entries);
    // Each part names only pictures its handover waits for.
    parts.forEach((p) => entriesOf(p.text).forEach((e) => expect(e.picture).toBeLessThan(p.pictures)));
    // The top list gives each part exactly its entries' time, then the closing blank.
    const lines = top.split('\n');
    expect(lines.filter((l) => l.startsWith('file '))).toEqual([
      ...parts.map((p) => `file ${p.name}`),
      'file blank.png',
    ]);
    const partMs = lines.filter((l) => l.startsWith('duration ')).map((l) => Math.round(Number(l.slice(9)) * 1000));
    expect(partMs).toEqual(parts.map((p) => entriesOf(p.text).reduce((s, e) => s + e.ms, 0)));
    expect(lines.slice(-3)).toEqual(['file blank.png', 'option framerate 1000', '']);
  });
});
