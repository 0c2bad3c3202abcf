import { describe, expect, it } from 'vitest';
import { mkAudio, mkClip, mkDraft } from '../model/testing/drafts';
import { snapMove, snapTime, snapTrim } from './snap';

// 100 px per second: the snap distance of 8 px is 0.08 s.
const view = { playhead: 3, pxPerSec: 100 };
const draft = mkDraft({
  visual: [mkClip('v', 'm', 0, 2), mkClip('w', 'm', 10, 2)],
  audio: [mkAudio('a', 'm', 3.05, 4)],
  texts: [{ id: 't', text: 'x', start: 20, duration: 3, style: {} as never }],
  cues: [{ id: 'c', start: 5, end: 6, text: 'x' }],
});

describe('snapTime', () => {
  const cases: [string, number, string, number][] = [
    ['the playhead, within 8 px', 2.93, 'v', 3],
    ['nothing at exactly 8 px', 0.08, 'x', 0.08],
    ['the playhead before a clip edge at the same distance', 3.025, 'x', 3],
    ['0', 0.05, 'x', 0],
    ['a clip end, but not the dragged clip’s own', 2.03, 'x', 2],
    ['the dragged clip’s own edges are no candidates', 11.97, 'w', 11.97],
    ['a text start', 20.07, 'x', 20],
    ['cues are no candidates', 5.01, 'x', 5.01],
  ];
  it.each(cases)('snaps to %s', (_n, t, id, want) => {
    expect(snapTime(draft, view, t, id)).toBeCloseTo(want, 9);
  });

  it('the threshold follows the zoom', () => {
    // 0.8 s at 10 px/s: the playhead and the end of v are equally near; the playhead comes first
    expect(snapTime(draft, { playhead: 3, pxPerSec: 10 }, 2.5, 'x')).toBe(3);
    expect(snapTime(draft, { playhead: 3, pxPerSec: 1000 }, 3.01, 'x')).toBe(3.01);
  });
});

describe('dragging', () => {
  it('a visual clip’s right edge dragged near the playhead at 3 s ends at 3 with the guide at 3', () => {
    expect(snapTrim(draft, view, 'visual', 'v', 2.95)).toEqual({ time: 3, guide: 3 });
    expect(snapTrim(draft, view, 'visual', 'v', 2.5)).toEqual({ time: 2.5, guide: null });
  });

  it('cue edges do not snap; the tablet grab offset puts the guide on the edge', () => {
    expect(snapTrim(draft, view, 'cue', 'c', 2.95)).toEqual({ time: 2.95, guide: null });
    expect(snapTrim(draft, view, 'cue', 'c', 2.95, 0.5)).toEqual({ time: 3.45, guide: 3.45 });
  });

  it('a move snaps by its start or its end, the nearer winning; cues never snap', () => {
    // start 2.96 → 3 (0.04 away); end 4.96 → nothing near
    expect(snapMove(draft, view, 'text', 't', 2.96, 2)).toEqual({ time: 3, guide: 3 });
    // start 7.5 → nothing; end 9.95 → 10 (start of w), so the start becomes 8 and the guide is at the end
    expect(snapMove(draft, view, 'visual', 'v', 7.95, 2)).toEqual({ time: 8, guide: 10 });
    // both snap: start 1.98 → 2 (0.02), end 6.98 → 7.05 (0.07): the start wins
    expect(snapMove(draft, view, 'visual', 'x', 1.98, 5)).toEqual({ time: 2, guide: 2 });
    expect(snapMove(draft, view, 'cue', 'c', 2.96, 2)).toEqual({ time: 2.96, guide: null });
    expect(snapMove(draft, view, 'visual', 'v', 15, 2)).toEqual({ time: 15, guide: null });
  });

  it('shows no guide when nothing snapped, even where start + length − length is not the start', () => {
    // 13.01 + 2.2 − 2.2 is not 13.01 in doubles.
    expect(13.01 + 2.2 - 2.2).not.toBe(13.01);
    expect(snapMove(draft, view, 'visual', 'v', 13.01, 2.2)).toEqual({ time: 13.01, guide: null });
  });
});
