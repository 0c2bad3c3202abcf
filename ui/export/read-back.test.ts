import { describe, expect, it } from 'vitest';
import type { Rect } from '../model';
import { encodePng } from './png';
import { surfacePng } from './read-back';

const W = 40;
const H = 12;

/** A surface holding opaque ink in `inked`, that records which rectangles were read. */
function surface(inked: Rect | null) {
  const rgba = new Uint8ClampedArray(W * H * 4);
  if (inked) {
    for (let y = inked.y; y < inked.y + inked.h; y++) {
      for (let x = inked.x; x < inked.x + inked.w; x++) rgba.set([200, (x * 7) & 0xff, y, 255], (y * W + x) * 4);
    }
  }
  const reads: number[][] = [];
  const ctx = {
    getImageData(x: number, y: number, w: number, h: number) {
      reads.push([x, y, w, h]);
      const data = new Uint8ClampedArray(w * h * 4);
      for (let r = 0; r < h; r++) data.set(rgba.subarray(((y + r) * W + x) * 4, ((y + r) * W + x + w) * 4), r * w * 4);
      return { data } as ImageData;
    },
  };
  return { ctx, reads, whole: encodePng(rgba, W, H) };
}

const ink = { x: 10, y: 4, w: 8, h: 3 };

describe('surfacePng', () => {
  it.each<[string, Rect | null, Rect | null | undefined, number[][]]>([
    ['reach around the ink: only it is read', ink, { x: 8, y: 3, w: 12, h: 5 }, [[8, 3, 12, 5]]],
    ['reach past the surface: clipped to it', ink, { x: -5, y: -5, w: 30, h: 40 }, [[0, 0, 25, 12]]],
    // Ink on an inner edge may go on beyond it: the whole surface is read.
    [
      'ink on the reach edge',
      ink,
      { x: 12, y: 3, w: 10, h: 5 },
      [
        [12, 3, 10, 5],
        [0, 0, W, H],
      ],
    ],
    [
      'ink touching a surface edge inside the reach',
      { x: 0, y: 9, w: 5, h: 3 },
      { x: -2, y: 8, w: 9, h: 9 },
      [[0, 8, 7, 4]],
    ],
    ['reach unknown', ink, undefined, [[0, 0, W, H]]],
    ['reach not a number: unknown', ink, { x: 8, y: NaN, w: 12, h: 5 }, [[0, 0, W, H]]],
    ['nothing drawn: nothing read', null, null, []],
    ['reach wholly outside the surface', null, { x: 50, y: 0, w: 5, h: 5 }, []],
  ])('%s', (_, inked, reach, reads) => {
    const s = surface(inked);
    expect(Buffer.from(surfacePng(s.ctx, W, H, reach)).equals(Buffer.from(s.whole))).toBe(true);
    expect(s.reads).toEqual(reads);
  });
});
