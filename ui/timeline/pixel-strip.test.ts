import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PixelStrip, colourOf } from './pixel-strip';

/** ImageData and a canvas that records what is put on it, for a page-less run. */
class FakeImageData {
  data: Uint8ClampedArray;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.data = new Uint8ClampedArray(width * height * 4);
  }
}
const puts: { pixels: number[][]; dirty: number[] }[] = [];
class FakeCanvas {
  constructor(
    public width: number,
    public height: number,
  ) {}
  getContext() {
    return {
      putImageData: (img: FakeImageData, _x: number, _y: number, ...dirty: number[]) => {
        const pixels = [];
        for (let i = 0; i < img.data.length; i += 4) pixels.push([...img.data.slice(i, i + 4)]);
        puts.push({ pixels, dirty });
      },
    };
  }
}

const saved = { ImageData: globalThis.ImageData, OffscreenCanvas: globalThis.OffscreenCanvas };
beforeAll(() => {
  Object.assign(globalThis, { ImageData: FakeImageData, OffscreenCanvas: FakeCanvas });
});
afterAll(() => void Object.assign(globalThis, saved));

const BLUE = colourOf('#0080ff');
const ORANGE = colourOf('#f80');

/** RGBA of column x from row `top` down, as the last put left them. */
const column = (width: number, height: number, x: number) =>
  Array.from({ length: height }, (_, y) => puts.at(-1)!.pixels[y * width + x]);

describe('PixelStrip', () => {
  it('fills a column as a path would: opaque inside, the crossed pixels covered in part, tips over it', () => {
    const strip = new PixelStrip();
    strip.begin(3, 10, 6);
    // Rows 10..16: the wave from 11.25 down to 15.5, orange above 12.5.
    strip.column(1, 11.25, 15.5, BLUE, ORANGE, 12.5);
    strip.column(2, 13, 16, BLUE, null, 12.5);
    expect(strip.finish('a')).not.toBeNull();
    const blue = [0, 128, 255, 255];
    expect(column(3, 6, 1)).toEqual([
      [0, 0, 0, 0],
      // Three quarters orange over three quarters blue.
      [204, 134, 51, 239],
      // Half orange over a fully covered blue pixel.
      [128, 132, 128, 255],
      blue,
      blue,
      [0, 128, 255, 128],
    ]);
    expect(column(3, 6, 2)).toEqual([[0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0], blue, blue, blue]);
    expect(column(3, 6, 0).every((p) => p![3] === 0)).toBe(true);
  });

  it('empties on the canvas the columns of the last band that this one leaves out', () => {
    const strip = new PixelStrip();
    strip.begin(10, 0, 2);
    strip.column(7, 0, 2, BLUE, null, 0);
    strip.finish('a');
    strip.begin(10, 0, 2);
    strip.column(2, 0, 2, BLUE, null, 0);
    strip.finish('b');
    const { dirty } = puts.at(-1)!;
    expect(dirty[0]).toBeLessThanOrEqual(2);
    expect(dirty[0]! + dirty[2]!).toBeGreaterThan(7);
    expect(column(10, 2, 7)).toEqual([
      [0, 0, 0, 0],
      [0, 0, 0, 0],
    ]);
  });

  it('keeps the canvas for the key it was finished with, and has none for a band without columns', () => {
    const strip = new PixelStrip();
    strip.begin(4, 0, 2);
    expect(strip.finish('empty')).toBeNull();
    expect(strip.kept('empty')).toBeNull();
    strip.begin(4, 0, 2);
    strip.column(0, 0, 1, BLUE, null, 0);
    const canvas = strip.finish('k');
    expect(strip.kept('k')).toBe(canvas);
    expect(strip.kept('other')).toBeNull();
    strip.begin(4, 0, 2);
    expect(strip.kept('k')).toBeNull();
  });

  it('draws blocks as filled rounded rectangles: shaded edges, cut corners, nothing between them', () => {
    const strip = new PixelStrip();
    strip.begin(20, 0, 10);
    // Rows 1..9; the first block from column 1.5 to 8.5, the second from 10 to 18.
    strip.blocks(
      [
        { x: 1.5, w: 7, r: 2 },
        { x: 10, w: 8, r: 2 },
      ],
      1,
      8,
      BLUE,
    );
    strip.finish('b');
    const alpha = (x: number, y: number) => puts.at(-1)!.pixels[y * 20 + x]![3];
    const rows = (x: number) => Array.from({ length: 10 }, (_, y) => alpha(x, y));
    // Half-covered edge columns, opaque inside, the empty column between the blocks.
    expect(rows(1).slice(3, 7)).toEqual([128, 128, 128, 128]);
    expect(rows(1)[1]).toBeLessThan(128);
    expect(rows(5)).toEqual([0, 255, 255, 255, 255, 255, 255, 255, 255, 0]);
    expect(rows(9)).toEqual(Array(10).fill(0));
    // The corners: less covered than the edge beside them, and alike at top and bottom.
    expect(alpha(10, 1)).toBeLessThan(alpha(10, 4)!);
    expect(rows(10).slice(1, 9)).toEqual([...rows(10).slice(1, 9)].reverse());
    expect(rows(17).slice(1, 9)).toEqual(rows(10).slice(1, 9));
  });
});
