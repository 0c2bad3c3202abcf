import { describe, expect, it } from 'vitest';
import { buildPyramid, rangeMax, waveColumns, waveHeight } from './peaks';
import type { Viewport } from './geometry';

function random(seed: number): () => number {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    return s / 0x7fffffff;
  };
}

const bruteMax = (a: Uint8Array, lo: number, hi: number): number => {
  let m = 0;
  for (let i = Math.max(0, lo); i <= Math.min(a.length - 1, hi); i++) m = Math.max(m, a[i]!);
  return m;
};

describe('the max pyramid', () => {
  it.each([0, 1, 2, 3, 7, 64, 1000, 1023, 4097])(
    'agrees with a brute-force maximum over every range of %i points',
    (n) => {
      const rnd = random(n + 1);
      const wave = Uint8Array.from({ length: n }, () => Math.floor(rnd() * 256));
      const pyr = buildPyramid(wave);
      expect(pyr.levels.at(-1)!.length).toBeLessThanOrEqual(1);
      const ranges =
        n <= 64 ? [...Array(n + 2).keys()].flatMap((lo) => [...Array(n + 2).keys()].map((hi) => [lo - 1, hi])) : [];
      for (let k = 0; k < 500; k++) {
        const lo = Math.floor(rnd() * (n + 4)) - 2;
        ranges.push([lo, lo + Math.floor(rnd() * n)]);
      }
      for (const [lo, hi] of ranges) expect(rangeMax(pyr, lo!, hi!)).toBe(bruteMax(wave, lo!, hi!));
    },
  );

  it('counts a missing partner as silence', () => {
    expect(buildPyramid(Uint8Array.from([3, 9, 200])).levels.map((l) => [...l])).toEqual([
      [3, 9, 200],
      [9, 200],
      [200],
    ]);
  });
});

describe('waveform columns', () => {
  const vp = (pxPerSec: number): Viewport => ({ width: 1000, height: 200, pxPerSec, scroll: 0, tablet: false });
  const wave = Uint8Array.from({ length: 1000 }, (_, i) => (i === 500 ? 255 : i % 7));

  it.each<[string, Viewport, number[]]>([
    // One column is 100 points; the column covering 5.0–6.0 s holds the 255.
    ['1 px/s, zoomed out', vp(1), [6, 6, 6, 6, 6, 255, 6, 6, 6, 6]],
    // A column is 2.5 points, read directly: 500–502, 502–504, 505–507, 507–509, 510–512.
    ['40 px/s, two or three points a column', { ...vp(40), scroll: 5 }, [255, 6, 3, 5, 6]],
  ])('takes the maximum of the points a column covers at %s', (_n, v, expected) => {
    const cols = waveColumns(buildPyramid(wave), { start: 0, in: 0 }, v, 1, 174, expected.length);
    expect([...cols]).toEqual(expected);
  });

  it('interpolates between points when zoomed in, and honours the clip start and in point', () => {
    const pyr = buildPyramid(Uint8Array.from([0, 100, 200]));
    // 200 px/s: a point every 2 px. Clip at 1 s reading from 0.01 s into the file.
    const v = { ...vp(200), scroll: 1 };
    const cols = waveColumns(pyr, { start: 1, in: 0.01 }, v, 1, 174, 3);
    // Column middles fall at points 0.75, 1.25 and 1.75.
    expect([...cols]).toEqual([75, 125, 175]);
  });

  it('draws what a truncated or empty file holds and zeros beyond, without throwing', () => {
    const short = buildPyramid(Uint8Array.from([255, 255]));
    expect([...waveColumns(short, { start: 0, in: 0 }, vp(1), 1, 174, 3)]).toEqual([255, 0, 0]);
    expect([...waveColumns(buildPyramid(new Uint8Array(0)), { start: 0, in: 0 }, vp(1), 1, 174, 3)]).toEqual([0, 0, 0]);
    expect(waveColumns(short, { start: 0, in: 0 }, vp(1), 1, 174, -4).length).toBe(0);
  });

  it('draws bars by the square root of the value', () => {
    expect(waveHeight(255, 33)).toBe(33);
    expect(waveHeight(255 / 4, 33)).toBeCloseTo(16.5);
  });
});
