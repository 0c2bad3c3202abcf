import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { compressRgba, encodePng, encodePngWindow, type PixelWindow } from './png';
import { unfilter } from './testing/png-decode';

/** A pseudo-random but repeatable byte source. */
function noise(seed: number): () => number {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) >>> 0) >>> 16) & 0xff;
}

function picture(w: number, h: number, paint: (x: number, y: number, px: Uint8Array) => void): Uint8Array {
  const rgba = new Uint8Array(w * h * 4);
  const px = new Uint8Array(4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      px.fill(0);
      paint(x, y, px);
      rgba.set(px, (y * w + x) * 4);
    }
  }
  return rgba;
}

const rnd = noise(7);
const CASES: [string, number, number, Uint8Array][] = [
  ['one transparent pixel', 1, 1, new Uint8Array(4)],
  ['one opaque pixel', 1, 1, Uint8Array.from([255, 128, 3, 255])],
  ['empty band longer than one run', 700, 40, new Uint8Array(700 * 40 * 4)],
  [
    'text-like ink in an empty band',
    320,
    48,
    picture(320, 48, (x, y, px) => {
      if (y > 12 && y < 36 && x > 40 && x < 280 && (x >> 3) % 3 !== 0) px.set([255, 255, 255, x % 8 === 0 ? 90 : 255]);
      else if (y === 12 && x > 40 && x < 280) px.set([0, 0, 0, 200]);
    }),
  ],
  ['noise at an odd width', 17, 9, picture(17, 9, (_x, _y, px) => px.set([rnd(), rnd(), rnd(), rnd()]))],
  ['flat colour rows, every byte repeated', 300, 3, picture(300, 3, (_x, y, px) => px.fill(y * 100 + 1))],
  ['runs of 255 and near-258 lengths', 129, 2, picture(129, 2, (x, _y, px) => px.fill(x < 64 ? 255 : 254))],
  // Its checksum sums grow far past 32 bits within a row before they are reduced.
  ['wide noise rows', 4000, 2, picture(4000, 2, (_x, _y, px) => px.set([rnd(), rnd(), rnd(), 255]))],
  // Larger than the buffer pictures share: a title on a full 1080p frame.
  [
    'a 1080p title picture',
    1920,
    1080,
    picture(1920, 1080, (x, y, px) => {
      if (y > 500 && y < 560 && x > 600 && x < 1300 && (x * y) % 7 !== 0) px.set([255, 240, 0, (x * 3) & 0xff]);
    }),
  ],
];

describe('encodePng', () => {
  it.each(CASES)('%s: the zlib stream inflates (Adler-32 checked) to the filtered rows', (_n, w, h, rgba) => {
    const raw = new Uint8Array(inflateSync(compressRgba(rgba, w, h)));
    expect(raw.length).toBe(h * (w * 4 + 1));
    expect(Buffer.from(unfilter(raw, w, h)).equals(Buffer.from(rgba))).toBe(true);
  });

  it('FFmpeg decodes every case to the same pixels with its CRC check on', () => {
    const dir = mkdtempSync(join(tmpdir(), 'kvcut-png-'));
    for (const [i, [, w, h, rgba]] of CASES.entries()) {
      const file = join(dir, `p${i}.png`);
      writeFileSync(file, encodePng(rgba, w, h));
      const args = [
        '-v',
        'error',
        '-err_detect',
        'crccheck+explode',
        '-i',
        file,
        '-f',
        'rawvideo',
        '-pix_fmt',
        'rgba',
        '-',
      ];
      const decoded = execFileSync('ffmpeg', args, { maxBuffer: 1 << 24 });
      expect(decoded.equals(Buffer.from(rgba)), `case ${i}`).toBe(true);
    }
  }, 30_000);

  it('a picture written over a buffer left full by a larger one carries only its own stream', () => {
    const [, nw, nh, noisy] = CASES[7];
    encodePng(noisy, nw, nh);
    const [, w, h, rgba] = CASES[3];
    const png = Buffer.from(encodePng(rgba, w, h));
    const length = png.readUInt32BE(33);
    expect(png.toString('latin1', 37, 41)).toBe('IDAT');
    expect(png.subarray(41, 41 + length).equals(Buffer.from(compressRgba(rgba, w, h)))).toBe(true);
    expect(png.length).toBe(41 + length + 4 + 12);
  });

  it('an unaligned view encodes the same as an aligned copy', () => {
    const [, w, h, rgba] = CASES[3];
    const shifted = new Uint8Array(rgba.length + 1);
    shifted.set(rgba, 1);
    expect(encodePng(shifted.subarray(1), w, h)).toEqual(encodePng(rgba, w, h));
  });

  it('an empty 1280-wide band is a few kilobytes; a size mismatch is refused', () => {
    expect(encodePng(new Uint8Array(1280 * 160 * 4), 1280, 160).length).toBeLessThan(6000);
    expect(() => encodePng(new Uint8Array(12), 2, 2)).toThrow(RangeError);
    expect(() => encodePng(new Uint8Array(0), 0, 0)).toThrow(RangeError);
  });
});

/** The window's pixels of a picture, and the picture with everything outside the window cleared. */
function cut(rgba: Uint8Array, width: number, win: PixelWindow): { inside: Uint8Array; cleared: Uint8Array } {
  const inside = new Uint8Array(win.w * win.h * 4);
  const cleared = new Uint8Array(rgba.length);
  for (let y = 0; y < win.h; y++) {
    const from = ((win.y + y) * width + win.x) * 4;
    const row = rgba.subarray(from, from + win.w * 4);
    inside.set(row, y * win.w * 4);
    cleared.set(row, from);
  }
  return { inside, cleared };
}

describe('encodePngWindow', () => {
  // Ink that starts and ends at window edges, flat runs that continue into the transparent
  // surround, transparent pixels inside, and rows longer than one run of the deflater.
  const r = noise(11);
  const kinds = [() => [0, 0, 0, 0], () => [255, 255, 255, 255], () => [170, 73, 54, 255], () => [r(), r(), r(), r()]];
  const W = 301;
  const H = 9;
  const ink = picture(W, H, (_x, _y, px) => px.set(kinds[r() % 4]!()));
  const windows: PixelWindow[] = [
    { x: 0, y: 0, w: W, h: H },
    { x: 0, y: 2, w: 70, h: 3 },
    { x: 231, y: 0, w: 70, h: 9 },
    { x: 1, y: 8, w: 299, h: 1 },
    { x: 150, y: 4, w: 1, h: 1 },
  ];
  for (let i = 0; i < 40; i++) {
    const x = r() % W;
    const y = r() % H;
    windows.push({ x, y, w: 1 + ((r() * 7) % (W - x)), h: 1 + (r() % (H - y)) });
  }

  it('writes the same bytes as the whole picture with everything outside the window transparent', () => {
    for (const win of windows) {
      const { inside, cleared } = cut(ink, W, win);
      const label = JSON.stringify(win);
      expect(Buffer.from(encodePngWindow(inside, win, W, H)).equals(Buffer.from(encodePng(cleared, W, H))), label).toBe(
        true,
      );
    }
  });

  it('an empty window is a transparent picture; a window reaching outside is refused', () => {
    const empty = { x: 3, y: 1, w: 0, h: 0 };
    expect(encodePngWindow(new Uint8Array(0), empty, 40, 3)).toEqual(encodePng(new Uint8Array(40 * 3 * 4), 40, 3));
    expect(() => encodePngWindow(new Uint8Array(16), { x: 39, y: 0, w: 2, h: 2 }, 40, 3)).toThrow(RangeError);
    expect(() => encodePngWindow(new Uint8Array(16), { x: 0, y: -1, w: 2, h: 2 }, 40, 3)).toThrow(RangeError);
    expect(() => encodePngWindow(new Uint8Array(12), { x: 0, y: 0, w: 2, h: 2 }, 40, 3)).toThrow(RangeError);
  });
});
