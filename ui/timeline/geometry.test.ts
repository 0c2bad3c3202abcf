import { describe, expect, it } from 'vitest';
import type { TextClip } from '../model';
import { defaultTextStyle } from '../model';
import {
  dropTargetAt,
  fitZoom,
  layoutRows,
  limitScroll,
  revealScroll,
  followScroll,
  rulerSteps,
  rulerTicks,
  scrollbar,
  scrollFromThumb,
  textLanes,
  zoomAbout,
  zoomAtFrac,
  zoomFrac,
  timeAtX,
  xOfTime,
} from './geometry';
import type { Viewport } from './geometry';

const vp = (over: Partial<Viewport> = {}): Viewport => ({
  width: 1024,
  height: 290,
  pxPerSec: 10,
  scroll: 0,
  tablet: false,
  ...over,
});
const text = (id: string, start: number, duration: number): TextClip => ({
  id,
  text: id,
  start,
  duration,
  style: defaultTextStyle(),
});

describe('ruler', () => {
  it.each([
    [10, 15, 3],
    [80, 2, 0.2],
    [400, 0.5, 0.05],
    [0.02, 3600, 360],
    [0.1, 1800, 180],
    [0.2, 900, 180],
  ])('at %f px/s the major step is %f s with minor ticks every %f s', (pps, major, minor) => {
    expect(rulerSteps(pps)).toEqual({ major, minor });
  });

  it('labels tenths when zoomed in, minutes in between and hours once they are needed', () => {
    const labels = (v: Viewport) =>
      rulerTicks(v, 1)
        .filter((t) => t.label)
        .map((t) => t.label);
    expect(labels(vp({ pxPerSec: 400, width: 174 + 800 }))).toEqual([
      '00:00.0',
      '00:00.5',
      '00:01.0',
      '00:01.5',
      '00:02.0',
    ]);
    expect(labels(vp({ pxPerSec: 10, width: 174 + 460 })).slice(0, 4)).toEqual(['00:00', '00:15', '00:30', '00:45']);
    expect(labels(vp({ pxPerSec: 0.1, scroll: 3600, width: 174 + 400 })).slice(0, 2)).toEqual(['01:00:00', '01:30:00']);
  });

  it('puts ticks on device pixels right of the header, minor ticks between the majors', () => {
    const ticks = rulerTicks(vp({ pxPerSec: 80, scroll: 0.05, width: 400 }), 2);
    expect(ticks.every((t) => t.x >= 174 && Number.isInteger(t.x * 2))).toBe(true);
    expect(ticks.filter((t) => t.major).length).toBe(1);
    expect(ticks.filter((t) => !t.major).length).toBeGreaterThan(10);
  });
});

describe('zoom', () => {
  it('fits a 100 s draft in 1,024 px at 8.26 px/s from 0, and the slider then reads 0', () => {
    const z = fitZoom(vp({ scroll: 40 }), 100)!;
    expect(z.pxPerSec).toBeCloseTo(8.26, 10);
    expect(z.scroll).toBe(0);
    expect(zoomFrac(vp(z), 100)).toBe(0);
    expect(fitZoom(vp(), 0)).toBeNull();
  });

  it('maps the slider logarithmically between the whole draft and 400 px/s', () => {
    const v = vp();
    expect(zoomAtFrac(v, 100, 0)).toBeCloseTo(8.26);
    expect(zoomAtFrac(v, 100, 1)).toBeCloseTo(400);
    expect(zoomFrac(vp({ pxPerSec: zoomAtFrac(v, 100, 0.37) }), 100)).toBeCloseTo(0.37);
    // A very short draft never makes the low end coarser than 100 px/s.
    expect(zoomAtFrac(v, 2, 0)).toBe(100);
  });

  it('keeps the time under the anchor fixed and stays within 0.02 to 400 px/s', () => {
    const v = vp({ pxPerSec: 10, scroll: 20 });
    const z = zoomAbout(v, 2, 574);
    expect(timeAtX({ ...v, ...z }, 574)).toBeCloseTo(timeAtX(v, 574));
    expect(zoomAbout(v, 1000, 574).pxPerSec).toBe(400);
    expect(zoomAbout(v, 1e-6, 574).pxPerSec).toBe(0.02);
    expect(zoomAbout(vp({ scroll: 0 }), 0.5, 1000).scroll).toBe(0);
  });

  it('reveals, follows and limits the scroll', () => {
    const v = vp({ pxPerSec: 10, scroll: 0 }); // 85 s visible
    expect(revealScroll(v, 50)).toBe(0);
    expect(revealScroll(v, 82)).toBeCloseTo(82 - 17);
    expect(revealScroll(vp({ scroll: 30 }), 10)).toBeCloseTo(0);
    expect(followScroll(v, 70)).toBe(0);
    expect(followScroll(v, 77)).toBeCloseTo(77 - 8.5);
    expect(limitScroll(v, 200, 500)).toBeCloseTo(200 - 42.5);
    expect(limitScroll(v, 200, -3)).toBe(0);
    expect(revealScroll(vp({ tablet: true, scroll: 7 }), 500)).toBe(7);
  });
});

describe('rows', () => {
  it('stacks overlapping texts on lanes and reuses lane 0 once both have ended', () => {
    const lanes = textLanes([text('a', 0, 5), text('b', 2, 5), text('c', 7, 1)]);
    expect(Object.fromEntries(lanes.byId)).toEqual({ a: 0, b: 1, c: 0 });
    expect(lanes.count).toBe(2);
    const rows = layoutRows(400, lanes.count, false);
    expect(rows.map((r) => [r.kind, r.lane, r.y, r.h])).toEqual([
      // (400 − 40 − 207) / 2 = 76 px above the block of rows
      ['text', 1, 104, 22],
      ['text', 0, 130, 22],
      ['cue', undefined, 156, 22],
      ['visual', undefined, 182, 74],
      ['audio', undefined, 260, 51],
    ]);
  });

  it('keeps the rows 8 px below the ruler when the canvas is short, and tablets show cues and sound only', () => {
    expect(layoutRows(150, 0, false)[0]!.y).toBe(36);
    expect(layoutRows(300, 3, true).map((r) => [r.kind, r.h])).toEqual([
      ['cue', 56],
      ['audio', 51],
    ]);
  });
});

describe('scrollbar', () => {
  it('is absent when everything is visible, and its thumb follows the scroll', () => {
    expect(scrollbar(vp(), 85)).toBeNull();
    const bar = scrollbar(vp({ scroll: 0 }), 170)!;
    expect(bar.n).toBe(1024 - 174 - 8);
    expect(bar.thumbW).toBeCloseTo(421);
    expect(bar.thumbX).toBe(178);
    const end = scrollbar(vp({ scroll: 85 }), 170)!;
    expect(end.thumbX).toBeCloseTo(178 + 842 - 421);
    // Dragging the thumb by half its free travel scrolls half the hidden span.
    expect(scrollFromThumb(bar, 178 + 210.5 + 10, 10)).toBeCloseTo(42.5);
    expect(scrollFromThumb(bar, 5000, 0)).toBeCloseTo(85);
    expect(scrollbar(vp({ tablet: true }), 1000)).toBeNull();
  });
});

describe('dropTarget', () => {
  const rows = layoutRows(290, 1, false);
  const v = vp();
  it.each([
    ['above the rows', 175 + 5, 10, 'visual'],
    ['on the cue row', 300, rows[1]!.y + 5, 'cue'],
    ['2 px above the audio row', 300, rows[3]!.y - 2, 'audio'],
    ['below the rows', 300, 285, 'visual'],
  ])('%s', (_, x, y, kind) => {
    expect(dropTargetAt(v, rows, x as number, y as number)).toEqual({ kind, t: timeAtX(v, x as number) });
  });
  it('gives nothing over the heads or outside the canvas, and never a negative time', () => {
    expect(dropTargetAt(v, rows, 100, 100)).toBeNull();
    expect(dropTargetAt(v, rows, 500, 400)).toBeNull();
    expect(dropTargetAt(vp({ tablet: true, scroll: -10 }), rows, 5, 100)!.t).toBe(0);
    expect(xOfTime(v, timeAtX(v, 321))).toBeCloseTo(321);
  });
});
