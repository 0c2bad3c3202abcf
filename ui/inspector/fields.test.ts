import { describe, expect, it } from 'vitest';
import { DEFAULT_SUBTITLE_STYLE, DEFAULT_TEXT_STYLE, defaultSubtitleStyle } from '../model';
import {
  CLIP_FIELDS,
  POS_X,
  POS_Y,
  ROTATION,
  SIZE_FIELD,
  STROKE_WIDTH,
  STYLE_FIELDS,
  VOLUME,
  activePreset,
  dbText,
  incrementOf,
  parseColor,
  parseShown,
  placePicture,
  shownText,
  stepped,
} from './fields';
import { BG_DEFAULTS } from '../model';
import { STYLE_ABSENT } from './panel';

describe('units as the user sees them', () => {
  it('shows the default subtitle at size 7 and a new title at 15, and stores 8 back exactly', () => {
    expect(shownText(SIZE_FIELD, DEFAULT_SUBTITLE_STYLE.fontSizeRel)).toBe('7');
    expect(shownText(SIZE_FIELD, DEFAULT_TEXT_STYLE.fontSizeRel)).toBe('15');
    expect(parseShown(SIZE_FIELD, '7')).toBeCloseTo(52 / 720, 12);
    for (const size of [1, 7, 15, 33.3, 100])
      expect(shownText(SIZE_FIELD, parseShown(SIZE_FIELD, String(size))!)).toBe(String(size));
  });

  const cases: [string, typeof POS_X, string, number][] = [
    ['x in units of a 1920-wide frame', POS_X, '480', 0.5],
    ['y in units of a 1080-high frame', POS_Y, '-270', -0.5],
    ['outline thickness never below 0', STROKE_WIDTH, '-5', 0],
    ['volume clamped to 200 %', VOLUME, '250', 2],
    ['rotation clamped to 180', ROTATION, '200', 180],
  ];
  it.each(cases)('%s', (_n, field, text, stored) => expect(parseShown(field, text)).toBeCloseTo(stored, 12));

  it.each(['', '  ', 'abc', '1e400', 'NaN'])('ignores %j', (text) => expect(parseShown(POS_X, text)).toBeNull());

  it('refuses a size that would not be positive', () => {
    expect(parseShown({ ...SIZE_FIELD, min: -5 }, '0')).toBeNull();
  });

  it.each([
    [0, '-∞ dB'],
    [0.5, '-6.0 dB'],
    [1, '0.0 dB'],
    [2, '6.0 dB'],
  ])('reads volume %d as %s', (v, want) => expect(dbText(v)).toBe(want));
});

describe('up/down buttons', () => {
  it.each([
    ['size steps by 1 although its slider steps by 0.1', SIZE_FIELD, 7.3, 1, 8.3],
    ['rotation steps by 1', ROTATION, 10.25, -1, 9.25],
    ['volume stops at its limit', VOLUME, 200, 1, 200],
    ['x steps by 1', POS_X, -3, -1, -4],
  ] as const)('%s', (_n, field, shown, dir, want) => {
    expect(stepped(field, shown, dir)).toBe(want);
    expect(incrementOf(field)).toBe(1);
  });
});

describe('presets', () => {
  it('marks the first match, compares upper-case, and needs the outline state to agree', () => {
    const s = defaultSubtitleStyle();
    expect(activePreset(s)).toBe(4);
    expect(activePreset({ ...s, color: '#ffde00', strokeColor: '#000000' })).toBe(3);
    expect(activePreset({ ...s, color: '#FFFFFF', strokeOn: false })).toBe(0);
    expect(activePreset({ ...s, color: '#FFFFFF', strokeOn: false, strokeColor: '#000000' })).toBe(0);
    expect(activePreset({ ...s, color: '#FFDE00', strokeColor: '#FF0000' })).toBe(-1);
  });

  it.each([
    ['#ffde00', '#FFDE00'],
    ['#GGG', null],
    ['red', null],
    ['#12345', null],
  ])('colour %j → %j', (text, want) => expect(parseColor(text)).toBe(want));
});

describe('picture placement', () => {
  const square = { width: 1000, height: 1000 };
  it.each([
    ['16:9, left', 1920, 1080, 'left', { x: -1 + 1080 / 1920 }],
    ['16:9, right', 1920, 1080, 'right', { x: 1 - 1080 / 1920 }],
    ['16:9, top fills the height', 1920, 1080, 'top', { y: 0 }],
    ['9:16, top', 1080, 1920, 'top', { y: 1 - 1080 / 1920 }],
    ['9:16, bottom', 1080, 1920, 'bottom', { y: -1 + 1080 / 1920 }],
    ['9:16, centre', 1080, 1920, 'hcenter', { x: 0 }],
  ] as const)('%s', (_n, W, H, at, want) => {
    const got = placePicture(square, 1, W, H, at);
    for (const [k, v] of Object.entries(want)) expect(got[k as 'x' | 'y']).toBeCloseTo(v, 9);
  });

  it('takes the scale into account', () => {
    expect(placePicture(square, 0.5, 1920, 1080, 'top').y).toBeCloseTo(0.5, 9);
  });
});

describe('descriptors', () => {
  it('every style path reads a number from the defaults, every clip path exists on a clip', () => {
    const known = (path: string) =>
      path.startsWith('bg.') ? path.slice(3) in BG_DEFAULTS : path in DEFAULT_TEXT_STYLE || path in STYLE_ABSENT;
    for (const f of STYLE_FIELDS) expect(known(f.path), f.path).toBe(true);
    const clip = { volume: 1, scale: 1, x: 0, y: 0 };
    for (const f of CLIP_FIELDS) expect(f.path in clip, f.path).toBe(true);
  });
});
