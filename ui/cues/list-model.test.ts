import { describe, expect, it } from 'vitest';
import type { Cue } from '../model';
import { boxPlacement, findCue, rowPatches, rowScroll, rowWindow, type ShownRow } from './list-model';

const cue = (id: string, start: number, text: string): Cue => ({ id, start, end: start + 1, text });
const shown = (index: number, c: Cue, over: Partial<ShownRow> = {}): ShownRow => ({
  index,
  id: c.id,
  text: c.text,
  label: String(index + 1),
  empty: c.text.trim() === '',
  ...over,
});

describe('patching the drawn rows after an edit', () => {
  const cues = [cue('a', 0, '一'), cue('b', 2, '二改'), cue('c', 4, ' ')];

  it('writes a changed text into a field unless that field has the focus', () => {
    const rows = [shown(0, cues[0]!), shown(1, cues[1]!, { text: '二' }), shown(2, cues[2]!)];
    expect(rowPatches(rows, cues, null, false)).toEqual([{ index: 1, text: '二改' }]);
    // The user is typing in b: what the field shows is theirs.
    expect(rowPatches(rows, cues, 'b', false)).toEqual([]);
  });

  it('refreshes labels and the blank mark, also of the focused row', () => {
    const rows = [
      shown(0, cues[0]!),
      shown(1, cues[1]!, { empty: true }),
      shown(2, cues[2]!, { empty: false, label: '9' }),
    ];
    expect(rowPatches(rows, cues, 'b', false)).toEqual([
      { index: 1, empty: false },
      { index: 2, label: '3', empty: true },
    ]);
    expect(rowPatches([shown(1, cues[1]!)], cues, null, true)).toEqual([{ index: 1, label: '00:02' }]);
  });

  it('leaves rows whose cue moved to a full render', () => {
    expect(rowPatches([shown(0, cues[1]!, { text: 'x' })], cues, null, false)).toEqual([]);
  });
});

describe('the rows in view', () => {
  it.each([
    // scrollTop, view height, count → window with 10 rows overscan each side
    [0, 320, 5, [0, 5]],
    [0, 320, 1000, [0, 20]],
    [3200, 320, 1000, [90, 120]],
    [31_900, 320, 1000, [986, 1000]],
    [0, 0, 3, [0, 3]],
  ] as const)('scrolled to %i in %i px of %i rows', (top, h, n, want) => {
    expect(rowWindow(top, h, 32, n)).toEqual(want);
  });

  it.each([
    ['nearest, above', 2, 320, 'nearest', 64],
    ['nearest, below', 20, 0, 'nearest', 20 * 32 + 32 - 320],
    ['nearest, in view', 5, 0, 'nearest', 0],
    ['centre', 50, 0, 'center', 50 * 32 - 144],
    ['top', 7, 0, 'start', 224],
  ] as const)('scrolls row into view: %s', (_n, i, top, pos, want) => {
    expect(rowScroll(i, 32, top, 320, pos)).toBe(want);
  });
});

describe('finding the next cue', () => {
  const cues = [cue('a', 0, '苹果'), cue('b', 2, '香蕉'), cue('c', 4, '一个苹果派')];
  it.each([
    ['after the current cue', 0, '苹果', { index: 2, at: 2 }],
    ['wrapping around', 2, '苹果', { index: 0, at: 0 }],
    ['the current cue last', 1, '香蕉', { index: 1, at: 0 }],
    ['from no current cue, the first', -1, '苹果', { index: 0, at: 0 }],
    ['case-sensitive and exact', 0, '苹果派 ', null],
  ] as const)('%s', (_n, current, s, want) => {
    expect(findCue(cues, current, s)).toEqual(want);
  });
});

describe('placing the editing box', () => {
  it.each([
    ['over a wide cue', 300, 700, [300, 400]],
    ['at least 240 px over a short cue', 300, 320, [300, 240]],
    ['never over the track heads', 100, 500, [174, 326]],
    ['pulled back left at the right edge', 900, 950, [784, 240]],
    ['no wider than the lanes', 174, 5000, [174, 850]],
  ] as const)('%s', (_n, startX, endX, [left, width]) => {
    expect(boxPlacement(startX, endX, 174, 1024)).toEqual({ left, width });
  });
});
