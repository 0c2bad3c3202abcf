import { describe, expect, it } from 'vitest';
import { DEFAULT_SIZES, clampSize, dragSize, parseSizes, timelineMax } from './layout';

describe('panel sizes', () => {
  it('merges stored values over the defaults and ignores unreadable storage', () => {
    expect(parseSizes('{"left":500.4,"tl":"x"}')).toEqual({ left: 500, right: 320, tl: 290 });
    expect(parseSizes('not json')).toEqual(DEFAULT_SIZES);
    expect(parseSizes(null)).toEqual(DEFAULT_SIZES);
  });

  it.each([
    ['left', 100, 240],
    ['left', 900, 720],
    ['right', 100, 260],
    ['right', 700, 640],
    ['tl', 100, 150],
    ['tl', 1000, 900],
  ] as const)('keeps %s = %d within its limits (%d)', (panel, value, want) => {
    expect(clampSize(panel, value)).toBe(want);
  });

  it('leaves 266 px of the window above the timeline, but never goes below 150', () => {
    expect(timelineMax(760)).toBe(494);
    expect(clampSize('tl', 600, 760)).toBe(494);
    expect(timelineMax(300)).toBe(150);
  });

  it('grows the left panel rightwards, the right panel leftwards and the timeline upwards', () => {
    expect(dragSize('left', 380, 40, 0, 760)).toBe(420);
    expect(dragSize('right', 320, 40, 0, 760)).toBe(280);
    expect(dragSize('tl', 290, 0, -30.6, 760)).toBe(321);
  });
});
