// A PNG encoder for pictures that are mostly transparent or flat: text drawn on a clear surface.
// Rows are "Sub"-filtered (flat colour becomes zeros) except empty rows, which stay unfiltered so
// that a run of them is one run of zero bytes; the deflate stream only knows runs of a repeated
// byte (distance 1) and literals, with the fixed code table. That keeps encoding a single pass
// over the pixels, many times quicker than a general encoder, while a band of subtitle text still
// comes out a few kilobytes large.

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const MAX_RUN = 258;
const ADLER_MOD = 65521;
/** Pictures up to this size share one output buffer rather than each allocating its worst case. */
const SHARED_BYTES = 8 << 20;
let shared = new Uint8Array(0);

/** CRC-32 tables for four bytes a step: table k gives a byte's CRC followed by k zero bytes. */
const CRC_TABLES = (() => {
  const t = new Int32Array(4 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (let n = 0; n < 256; n++) {
    for (let k = 1; k < 4; k++) t[k * 256 + n] = (t[(k - 1) * 256 + n] >>> 8) ^ t[t[(k - 1) * 256 + n] & 0xff];
  }
  return t;
})();

function crc32(bytes: Uint8Array, from: number, to: number): number {
  const t = CRC_TABLES;
  let c = -1;
  let i = from;
  for (; i + 4 <= to; i += 4) {
    c ^= bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24);
    c = t[768 + (c & 0xff)] ^ t[512 + ((c >>> 8) & 0xff)] ^ t[256 + ((c >>> 16) & 0xff)] ^ t[c >>> 24];
  }
  for (; i < to; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

const reverseBits = (code: number, length: number): number => {
  let r = 0;
  for (let i = 0; i < length; i++) r = (r << 1) | ((code >>> i) & 1);
  return r;
};

/** The fixed literal/length code, bit-reversed for an LSB-first writer: length << 16 | code. */
const FIXED = (() => {
  const t = new Uint32Array(288);
  for (let s = 0; s < 288; s++) {
    const [base, first, bits] =
      s < 144 ? [0x30, 0, 8] : s < 256 ? [0x190, 144, 9] : s < 280 ? [0, 256, 7] : [0xc0, 280, 8];
    t[s] = (bits << 16) | reverseBits(base + s - first, bits);
  }
  return t;
})();

/** For each match length 3…258: its symbol, extra-bit count and extra value packed in one number. */
const LENGTH_CODES = (() => {
  const bases = [
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258,
  ];
  const extra = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
  const t = new Uint32Array(MAX_RUN + 1);
  for (let i = 0; i < bases.length; i++) {
    const end = i + 1 < bases.length ? bases[i + 1] : MAX_RUN + 1;
    for (let l = bases[i]; l < end; l++) t[l] = ((257 + i) << 16) | (extra[i] << 8) | (l - bases[i]);
  }
  return t;
})();

/**
 * Deflate of a byte stream fed in order, written straight into a caller's buffer, with Adler-32
 * kept alongside for the zlib wrapper. Bits gather in a 32-bit holder that gives up two bytes at
 * once when 16 have gathered; no single write is longer than 16 bits, so the holder never overflows.
 */
class RunDeflater {
  private bits = 0b011; // the final block, with the fixed code table
  private nbits = 3;
  private prev = -1;
  private run = 0;
  private a = 1;
  private b = 0;

  constructor(
    private readonly out: Uint8Array,
    private pos: number,
  ) {}

  private put(value: number, length: number): void {
    this.bits |= value << this.nbits;
    this.nbits += length;
    if (this.nbits >= 16) {
      this.out[this.pos++] = this.bits & 0xff;
      this.out[this.pos++] = (this.bits >>> 8) & 0xff;
      this.bits >>>= 16;
      this.nbits -= 16;
    }
  }

  /** A copy of the previous byte, `n` long (3…258): distance code 0 has no extra bits. */
  private match(n: number): void {
    const c = LENGTH_CODES[n];
    const e = FIXED[c >>> 16];
    this.put(e & 0xffff, e >>> 16);
    // The extra bits, then the five zero bits of distance code 0.
    this.put(c & 0xff, ((c >>> 8) & 0xff) + 5);
  }

  private flushRun(): void {
    if (this.run >= 3) this.match(this.run);
    else {
      const e = FIXED[this.prev];
      for (let i = 0; i < this.run; i++) this.put(e & 0xffff, e >>> 16);
    }
    this.run = 0;
  }

  byte(v: number): void {
    this.a += v;
    this.b += this.a;
    if (v === this.prev) {
      if (++this.run === MAX_RUN) {
        this.match(MAX_RUN);
        this.run = 0;
      }
      return;
    }
    if (this.run) this.flushRun();
    // put(), written out: this is the call made for nearly every byte of ink.
    const e = FIXED[v];
    let bits = this.bits | ((e & 0xffff) << this.nbits);
    let nbits = this.nbits + (e >>> 16);
    if (nbits >= 16) {
      this.out[this.pos++] = bits & 0xff;
      this.out[this.pos++] = (bits >>> 8) & 0xff;
      bits >>>= 16;
      nbits -= 16;
    }
    this.bits = bits;
    this.nbits = nbits;
    this.prev = v;
  }

  zeros(n: number): void {
    if (n <= 0) return;
    if (this.prev !== 0) {
      this.byte(0);
      n--;
    }
    // n more zeros leave a as it is and add a to b each time.
    this.b += n * this.a;
    this.run += n;
    while (this.run >= MAX_RUN) {
      this.match(MAX_RUN);
      this.run -= MAX_RUN;
    }
  }

  /**
   * Brings the sums back under the modulus. Numbers are exact up to 2^53, far above what a row of
   * any width adds, so once a row is enough.
   */
  reduce(): void {
    this.a %= ADLER_MOD;
    this.b %= ADLER_MOD;
  }

  /** Ends the block and appends Adler-32; returns where the stream ends. */
  finish(): number {
    if (this.run) this.flushRun();
    this.put(FIXED[256] & 0xffff, FIXED[256] >>> 16);
    for (; this.nbits > 0; this.nbits -= 8, this.bits >>>= 8) this.out[this.pos++] = this.bits & 0xff;
    this.reduce();
    writeU32(this.out, this.pos, ((this.b << 16) | this.a) >>> 0);
    return this.pos + 4;
  }
}

function writeU32(out: Uint8Array, at: number, v: number): void {
  out[at] = v >>> 24;
  out[at + 1] = (v >>> 16) & 0xff;
  out[at + 2] = (v >>> 8) & 0xff;
  out[at + 3] = v & 0xff;
}

/** Where a picture's pixels lie inside a larger picture that is transparent everywhere else. */
export interface PixelWindow {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * One row: `left` transparent pixels, `n` pixels from word `first` on, `right` transparent ones.
 * The transparent ones are known to be zero without being read, so they cost one run each. Writes
 * nothing and answers false when the whole row is transparent.
 */
function writeRow(
  z: RunDeflater,
  pixels: Uint8Array | Uint8ClampedArray,
  words: Int32Array,
  first: number,
  n: number,
  left: number,
  right: number,
): boolean {
  const end = first + n;
  let i = first;
  while (i < end && words[i] === 0) i++;
  if (i === end) return false;
  z.byte(1);
  // Zero bytes not yet written: a pixel equal to its left neighbour filters to four of them, and
  // the pixel left of the first one counts as transparent.
  let zeros = left * 4;
  let p = first * 4;
  if (words[first] === 0) zeros += 4;
  else {
    z.zeros(zeros);
    zeros = 0;
    for (let k = 0; k < 4; k++) z.byte(pixels[p + k]);
  }
  for (i = first + 1; i < end; i++) {
    if (words[i] === words[i - 1]) {
      zeros += 4;
      continue;
    }
    z.zeros(zeros);
    zeros = 0;
    p = i * 4;
    z.byte((pixels[p] - pixels[p - 4]) & 0xff);
    z.byte((pixels[p + 1] - pixels[p - 3]) & 0xff);
    z.byte((pixels[p + 2] - pixels[p - 2]) & 0xff);
    z.byte((pixels[p + 3] - pixels[p - 1]) & 0xff);
  }
  if (right > 0 && words[end - 1] !== 0) {
    z.zeros(zeros);
    zeros = 0;
    p = (end - 1) * 4;
    for (let k = 0; k < 4; k++) z.byte(-pixels[p + k] & 0xff);
    right--;
  }
  z.zeros(zeros + right * 4);
  return true;
}

/** Writes the zlib stream of the filtered rows into `out` from `at`; returns where it ends. */
function writeZlib(
  rgba: Uint8Array | Uint8ClampedArray,
  win: PixelWindow,
  width: number,
  height: number,
  out: Uint8Array,
  at: number,
): number {
  out[at] = 0x78;
  out[at + 1] = 0x01;
  const z = new RunDeflater(out, at + 2);
  const stride = width * 4;
  // A copy is aligned, so that empty rows can be found a pixel at a time.
  const pixels = rgba.byteOffset % 4 === 0 ? rgba : rgba.slice();
  const words = new Int32Array(pixels.buffer, pixels.byteOffset, win.w * win.h);
  const right = width - win.x - win.w;
  for (let y = 0; y < height; y++) {
    const row = y - win.y;
    const inside = row >= 0 && row < win.h;
    if (!inside || !writeRow(z, pixels, words, row * win.w, win.w, win.x, right)) z.zeros(stride + 1);
    z.reduce();
  }
  return z.finish();
}

/** Worst case: every byte a 9-bit literal, plus the filter bytes, the zlib header and the sum. */
const zlibBound = (width: number, height: number): number => Math.ceil(((width * 4 + 1) * height * 9) / 8) + 16;

/** The zlib-wrapped, filtered pixel rows of a straight-alpha RGBA picture. */
export function compressRgba(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Uint8Array {
  const out = new Uint8Array(zlibBound(width, height));
  return out.slice(0, writeZlib(rgba, { x: 0, y: 0, w: width, h: height }, width, height, out, 0));
}

/** Completes the chunk whose data is already in place at `at + 8`; returns where the next begins. */
function chunk(out: Uint8Array, at: number, type: string, length: number): number {
  writeU32(out, at, length);
  for (let i = 0; i < 4; i++) out[at + 4 + i] = type.charCodeAt(i);
  writeU32(out, at + 8 + length, crc32(out, at + 4, at + 8 + length));
  return at + 12 + length;
}

function outputBuffer(bytes: number): Uint8Array {
  if (bytes > SHARED_BYTES) return new Uint8Array(bytes);
  if (shared.length < bytes) shared = new Uint8Array(bytes);
  return shared;
}

/** A complete PNG (8-bit RGBA, straight alpha, as `getImageData` gives it). */
export function encodePng(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
): Uint8Array<ArrayBuffer> {
  return encodePngWindow(rgba, { x: 0, y: 0, w: width, h: height }, width, height);
}

/**
 * The same PNG as `encodePng` gives for a width×height picture that is transparent outside `win`,
 * from the pixels of the window alone (an empty window is a wholly transparent picture).
 */
export function encodePngWindow(
  rgba: Uint8Array | Uint8ClampedArray,
  win: PixelWindow,
  width: number,
  height: number,
): Uint8Array<ArrayBuffer> {
  const inside = win.x >= 0 && win.y >= 0 && win.x + win.w <= width && win.y + win.h <= height;
  if (width < 1 || height < 1 || win.w < 0 || win.h < 0 || !inside || rgba.length !== win.w * win.h * 4) {
    throw new RangeError('bad picture size');
  }
  // Signature, IHDR, the IDAT frame and IEND around the stream.
  const out = outputBuffer(8 + 25 + 12 + zlibBound(width, height) + 12);
  out.set(SIGNATURE, 0);
  writeU32(out, 16, width);
  writeU32(out, 20, height);
  out.set([8, 6, 0, 0, 0], 24);
  let at = chunk(out, 8, 'IHDR', 13);
  const end = writeZlib(rgba, win, width, height, out, at + 8);
  at = chunk(out, at, 'IDAT', end - at - 8);
  at = chunk(out, at, 'IEND', 0);
  return out.slice(0, at);
}
