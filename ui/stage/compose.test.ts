import { describe, expect, it } from 'vitest';
import { mkClip, mkDraft, mkMaterial } from '../model/testing/drafts';
import {
  currentVisual,
  overlayKey,
  overlaySize,
  selectionFrame,
  stageLayout,
  videoFix,
  visibleCue,
  visibleTexts,
  type OverlayState,
} from './compose';

const base = { W: 1920, H: 1080, tablet: false, focusBand: false, subtitleY: -0.8 };

describe('stage layout', () => {
  it.each([
    // container, tablet → stage width, height, left, top
    ['wide area: height limits', 1000, 500, false, [846.2222, 476, 76.8889, 12]],
    ['tall area: width limits', 824, 900, false, [800, 450, 12, 225]],
    ['tablet keeps 8 px vertically', 1000, 500, true, [874.6667, 492, 62.6667, 4]],
  ])('%s', (_n, width, height, tablet, [w, h, left, top]) => {
    const s = stageLayout({ ...base, width, height, tablet });
    expect(s.width).toBeCloseTo(w!, 3);
    expect(s.height).toBeCloseTo(h!, 3);
    expect(s.left).toBeCloseTo(left!, 3);
    expect(s.top).toBeCloseTo(top!, 3);
    expect(s.masked).toBe(false);
  });

  it('never shrinks to nothing', () => {
    expect(stageLayout({ ...base, width: 10, height: 10 }).k).toBe(0.01);
  });

  it.each([-0.8, 0, 0.5])('puts the subtitle line (y = %d) in the middle of the visible band', (y) => {
    const width = 2000;
    const height = 308; // e = 300
    const s = stageLayout({ ...base, width, height, tablet: true, focusBand: true, subtitleY: y });
    expect(s.height).toBeCloseTo(300 / 0.4, 6); // 40 % of the frame fills the band
    const subtitleCentre = s.top + (base.H / 2 - (y * base.H) / 2) * s.k;
    expect(subtitleCentre).toBeCloseTo(height / 2, 6);
    expect(s.masked).toBe(true);
  });

  it('sizes the overlay canvas in device pixels with the frame shape', () => {
    expect(overlaySize(800, 1920, 1080, 2)).toEqual({ w: 1600, h: 900 });
    expect(overlaySize(3, 1920, 1080, 1)).toEqual({ w: 16, h: 9 });
    expect(overlaySize(500.4, 1080, 1920, 1)).toEqual({ w: 500, h: 889 });
  });
});

describe('what is on the stage', () => {
  const mat = mkMaterial('v', 1, 'video', '/v.mp4');
  const draft = mkDraft({
    materials: [mat],
    visual: [mkClip('v1', 'v', 0, 5), mkClip('v2', 'missing', 5, 5)],
    texts: [
      { id: 't1', text: '标题', start: 0, duration: 3, style: {} as never },
      { id: 't2', text: '', start: 0, duration: 3, style: {} as never },
      { id: 't3', text: '尾', start: 2, duration: 1, style: {} as never },
    ],
    cues: [{ id: 'c', start: 1, end: 2, text: '字幕' }],
  });

  it('shows the clip under the time; a hidden visual track shows none', () => {
    expect(currentVisual(draft, 1)?.clip.id).toBe('v1');
    expect(currentVisual(draft, 6)).toEqual({ clip: draft.visual[1], material: null });
    expect(currentVisual(draft, 10)).toBeNull();
    expect(currentVisual({ ...draft, trackHide: { ...draft.trackHide, visual: true } }, 1)).toBeNull();
  });

  it('shows non-empty texts in order, and the cue, unless their tracks are hidden', () => {
    expect(visibleTexts(draft, 2.5).map((t) => t.id)).toEqual(['t1', 't3']);
    expect(visibleTexts(draft, 3)).toEqual([]);
    expect(visibleTexts({ ...draft, trackHide: { ...draft.trackHide, text: true } }, 2.5)).toEqual([]);
    expect(visibleCue(draft, 1.5)).toBe(0);
    expect(visibleCue(draft, 2)).toBe(-1);
    expect(visibleCue({ ...draft, trackHide: { ...draft.trackHide, cue: true } }, 1.5)).toBe(-1);
  });
});

describe('the overlay key', () => {
  const s: OverlayState = {
    cue: 2,
    cueText: 'a',
    texts: ['t1'],
    changes: 4,
    selection: 'cue:x',
    fullscreen: false,
    size: '800x450',
  };
  it.each<[string, Partial<OverlayState>]>([
    ['another cue', { cue: 3 }],
    ['edited cue text', { cueText: 'ab' }],
    ['another set of texts', { texts: ['t1', 't2'] }],
    ['a draft change', { changes: 5 }],
    ['another selection', { selection: '' }],
    ['full screen', { fullscreen: true }],
    ['a resized canvas', { size: '801x450' }],
  ])('changes with %s', (_n, change) => {
    expect(overlayKey({ ...s, ...change })).not.toBe(overlayKey(s));
  });
  it('stays the same for the same state', () => {
    expect(overlayKey({ ...s, texts: ['t1'] })).toBe(overlayKey(s));
  });
  it('does not confuse texts that join the same way', () => {
    expect(overlayKey({ ...s, texts: ['a,b'] })).not.toBe(overlayKey({ ...s, texts: ['a', 'b'] }));
  });
});

describe('keeping a video on the clock', () => {
  it.each([
    [true, true, 3, 3, 'start'],
    [true, false, 3, 3.2, null],
    [true, false, 3, 3.3, 'seek'],
    [false, false, 3, 3, 'pause'],
    [false, true, 3, 3.03, null],
    [false, true, 3, 3.05, 'seek'],
  ] as const)('playing %s, element paused %s, at %d for %d → %s', (playing, paused, pos, m, want) => {
    expect(videoFix(playing, paused, pos, m)).toBe(want);
  });
});

describe('the selection frame', () => {
  it('grows the box by at least 4 device pixels and lands on half pixels', () => {
    const f = selectionFrame({ x: 100, y: 100, w: 200, h: 50 }, 8, 0, 2, 1000, 600);
    expect(f.w).toBe(217);
    expect(f.h).toBe(67);
    expect((f.cx - f.w / 2) % 1).toBe(0.5);
    expect(f.line).toBe(2);
    expect(f.pill).toEqual({ w: 8, h: 26.8 });
  });

  it('grows by a quarter of the font size when that is more', () => {
    const f = selectionFrame({ x: 100, y: 100, w: 200, h: 50 }, 80, 0, 1, 1000, 600);
    expect(f.w).toBe(241);
  });

  it.each([1, 1.25, 2])('stays 4.5 device pixels inside the canvas (p = %d)', (p) => {
    const f = selectionFrame({ x: -50, y: -50, w: 1200, h: 800 }, 40, 0, p, 1000, 600);
    expect(f.cx - f.w / 2).toBeGreaterThanOrEqual(4.5 * p);
    expect(f.cy - f.h / 2).toBeGreaterThanOrEqual(4.5 * p);
    expect(f.cx + f.w / 2).toBeLessThanOrEqual(1000 - 4.5 * p);
    expect(f.cy + f.h / 2).toBeLessThanOrEqual(600 - 4.5 * p);
  });

  it('may leave the canvas when rotated', () => {
    const f = selectionFrame({ x: -50, y: 10, w: 1200, h: 100 }, 40, 30, 1, 1000, 600);
    expect(f.cx - f.w / 2).toBeLessThan(0);
    expect(f.rotation).toBe(30);
  });
});
