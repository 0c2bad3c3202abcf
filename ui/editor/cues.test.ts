import { describe, expect, it } from 'vitest';
import { currentCueIndex, insertCue, joinCueTexts, mergeCue, setCueText, splitCue } from './cues';
import { mkCue, mkStore } from './testing/store';

const spans = (cues: { start: number; end: number; text: string }[]) => cues.map((c) => [c.start, c.end, c.text]);

describe('splitCue', () => {
  const text = '一二 三四';
  const cases: [string, string, number, number | undefined, [number, number, string][]][] = [
    // name, text of the cue [0, 4), time, cursor, resulting cues
    [
      'by time, the text cut in proportion and trimmed',
      text,
      2,
      undefined,
      [
        [0, 2, '一二'],
        [2, 4, '三四'],
      ],
    ],
    [
      'by time near the end, rounding to the nearest character',
      text,
      3.5,
      undefined,
      [
        [0, 3.5, '一二 三'],
        [3.5, 4, '四'],
      ],
    ],
    [
      'by time in the middle of a character, rounding up past it',
      'abcd',
      1.5,
      undefined,
      [
        [0, 1.5, 'ab'],
        [1.5, 4, 'cd'],
      ],
    ],
    [
      'by the cursor when the time is outside the cue',
      text,
      9,
      1,
      [
        [0, 0.8, '一'],
        [0.8, 4, '二 三四'],
      ],
    ],
    [
      'by time, with the text cut at the cursor',
      text,
      1,
      4,
      [
        [0, 1, '一二 三'],
        [1, 4, '四'],
      ],
    ],
  ];
  it.each(cases)('%s', (_n, cueText, t, cursor, want) => {
    const { store } = mkStore({ cues: [mkCue('c', 0, 4, cueText)] });
    const id = splitCue(store, 0, t, cursor);
    expect(spans(store.draft.cues)).toEqual(want);
    expect(store.draft.cues[1]!.id).toBe(id);
  });

  it('counts code points: a character outside the BMP is one', () => {
    const { store } = mkStore({ cues: [mkCue('c', 0, 4, '😀😀ab')] });
    splitCue(store, 0, 2);
    expect(spans(store.draft.cues)).toEqual([
      [0, 2, '😀😀'],
      [2, 4, 'ab'],
    ]);
  });

  it('at the midpoint with the cursor at 2, then merged back, restores the end', () => {
    const { store } = mkStore({ cues: [mkCue('c', 1, 3, 'abcd'), mkCue('d', 5, 6, 'x')] });
    splitCue(store, 0, 2, 2);
    expect(spans(store.draft.cues).slice(0, 2)).toEqual([
      [1, 2, 'ab'],
      [2, 3, 'cd'],
    ]);
    expect(mergeCue(store, 0)).toBe(true);
    expect(store.draft.cues[0]).toMatchObject({ start: 1, end: 3, text: 'ab cd' });
  });

  const refusals: [string, number, number | undefined, string][] = [
    ['the time within 0.1 s of the start and no cursor', 0.1, undefined, 'abcd'],
    ['the cursor at 0', 9, 0, 'abcd'],
    ['the cursor at the end', 9, 4, 'abcd'],
    ['a one-character text', 9, 1, 'a'],
  ];
  it.each(refusals)('refuses %s', (_n, t, cursor, text) => {
    const { store } = mkStore({ cues: [mkCue('c', 0, 4, text)] });
    expect(splitCue(store, 0, t, cursor)).toBeNull();
    expect(store.canUndo()).toBe(false);
  });
});

describe('mergeCue', () => {
  const cases: [string, string, string][] = [
    ['hello', 'world', 'hello world'],
    ['你好', '世界', '你好世界'],
    ['第3', '4页', '第3 4页'],
    ['end.', 'Next', 'end.Next'],
    ['abc', '中文', 'abc中文'],
    ['', 'x', 'x'],
  ];
  it.each(cases)('joins %s + %s as %s', (a, b, want) => {
    expect(joinCueTexts(a, b)).toBe(want);
  });

  it('refuses the last cue and a locked track', () => {
    const { store } = mkStore({ cues: [mkCue('a', 0, 1, 'a'), mkCue('b', 1, 2, 'b')] });
    expect(mergeCue(store, 1)).toBe(false);
    store.draft.trackLock.cue = true;
    expect(mergeCue(store, 0)).toBe(false);
    expect(store.canUndo()).toBe(false);
  });
});

describe('insertCue', () => {
  const cues = () => [mkCue('a', 0, 2, 'a'), mkCue('b', 2.2, 3, 'b'), mkCue('c', 5, 5.1, 'c'), mkCue('d', 5.1, 6, 'd')];
  const cases: [string, number, number, [number, number] | null, number?][] = [
    // name, index, time, new cue span (null: refused), new end of the cue at the index
    ['into a gap, up to the next cue', 1, 0, [3, 5]],
    ['after the last cue, 2 s long', 3, 0, [6, 8]],
    ['halving a cue followed by another 0.2 s later', 0, 0, [1, 2], 1],
    ['not by halving a cue shorter than 0.2 s', 2, 0, null],
    ['without a cue, at the time, cut at the next cue', -1, 4, [4, 5]],
    ['without a cue, 2 s long in free space', -1, 3.5, [3.5, 5]],
    ['not without a cue when under 0.1 s is left', -1, 4.95, null],
    ['not without a cue at a time inside a cue', -1, 1, null],
  ];
  it.each(cases)('%s', (_n, index, t, span, shortened) => {
    const { store } = mkStore({ cues: cues() });
    const id = insertCue(store, index, t);
    if (!span) {
      expect(id).toBeNull();
      expect(store.canUndo()).toBe(false);
      return;
    }
    const added = store.draft.cues.find((c) => c.id === id)!;
    expect([added.start, added.end, added.text]).toEqual([...span, '']);
    expect(store.draft.cues.map((c) => c.start)).toEqual(
      [...store.draft.cues.map((c) => c.start)].sort((x, y) => x - y),
    );
    if (shortened !== undefined) expect(store.draft.cues[index]!.end).toBe(shortened);
  });

  it('refuses on a locked track', () => {
    const { store } = mkStore({ cues: cues(), trackLock: { text: false, cue: true, visual: false, audio: false } });
    expect(insertCue(store, 1, 0)).toBeNull();
  });
});

describe('setCueText', () => {
  it('coalesces by cue and does nothing under a lock', () => {
    const { store } = mkStore({ cues: [mkCue('a', 0, 1, ''), mkCue('b', 1, 2, '')] });
    setCueText(store, 'a', '你');
    setCueText(store, 'a', '你好');
    setCueText(store, 'b', 'x');
    expect(store.undoStack).toHaveLength(2);
    expect(store.lastKey).toBe('cue-text:b');
    store.draft.trackLock.cue = true;
    setCueText(store, 'a', 'changed');
    setCueText(store, 'zzz', 'x');
    expect(store.draft.cues[0]!.text).toBe('你好');
    expect(store.undoStack).toHaveLength(2);
  });
});

describe('currentCueIndex', () => {
  it('is the selected cue, else the cue under the playhead, else none', () => {
    const { store } = mkStore({ cues: [mkCue('a', 0, 1, 'a'), mkCue('b', 2, 3, 'b')] });
    const d = store.draft;
    expect(currentCueIndex(d, { kind: 'cue', id: 'b' }, 0.5)).toBe(1);
    expect(currentCueIndex(d, { kind: 'cue', id: 'gone' }, 0.5)).toBe(0);
    expect(currentCueIndex(d, { kind: 'text', id: 'a' }, 1.5)).toBe(-1);
    expect(currentCueIndex(d, null, 2)).toBe(1);
  });
});
