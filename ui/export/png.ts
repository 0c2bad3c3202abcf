// A PNG encoder for pictures that are mostly transparent or flat: text drawn on a clear surface.
// Rows are "Sub"-filtered (flat colour becomes zeros) except empty rows, which stay unfiltered so
// that a run of them is one run of zero bytes; the deflate stream only knows runs of a repeated
// byte (distance 1) and literals, with the fixed code table. That keeps encoding a single pass
// over the pixels, many times quicker than a general encoder, while a band of subtitle text still
// comes out a few kilobytes large.

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const MAX_RUN = 258;
const ADLER_MOD = 65521;
/** Bytes an Adler-32 sum may take in before its 32-bit accumulators must be reduced. */
const ADLER_STRIDE = 5552;

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes: Uint8Array, from: number, to: number): number {
  let c = 0xffffffff;
  for (let i = from; i < to; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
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

/** Deflate of a byte stream fed in order, with Adler-32 kept alongside for the zlib wrapper. */
class RunDeflater {
  private out: Uint8Array;
  private pos = 0;
  private bits = 0;
  private nbits = 0;
  private prev = -1;
  private run = 0;
  private a = 1;
  private b = 0;
  private pending = 0;

  constructor(capacity: number) {
    this.out = new Uint8Array(capacity);
    this.put(1, 1); // the final block
    this.put(1, 2); // with the fixed code table
  }

  /** Appends up to 16 bits; whole bytes leave at once, so the holder stays a small integer. */
  private put(value: number, length: number): void {
    this.bits |= value << this.nbits;
    this.nbits += length;
    while (this.nbits >= 8) {
      this.out[this.pos++] = this.bits & 0xff;
      this.bits >>>= 8;
      this.nbits -= 8;
    }
  }

  private symbol(s: number): void {
    const e = FIXED[s];
    this.put(e & 0xffff, e >>> 16);
  }

  /** A copy of the previous byte, `n` long (3…258): distance code 0 has no extra bits. */
  private match(n: number): void {
    const c = LENGTH_CODES[n];
    this.symbol(c >>> 16);
    const extra = (c >>> 8) & 0xff;
    if (extra) this.put(c & 0xff, extra);
    this.put(0, 5);
  }

  private flushRun(): void {
    if (this.run >= 3) this.match(this.run);
    else for (let i = 0; i < this.run; i++) this.symbol(this.prev);
    this.run = 0;
  }

  private sum(v: number, n: number): void {
    // n copies of v: a grows by v each time, b by each new a.
    this.b = (this.b + n * this.a + (v * n * (n + 1)) / 2) % ADLER_MOD;
    this.a = (this.a + v * n) % ADLER_MOD;
  }

  byte(v: number): void {
    this.a += v;
    this.b += this.a;
    if (++this.pending === ADLER_STRIDE) {
      this.a %= ADLER_MOD;
      this.b %= ADLER_MOD;
      this.pending = 0;
    }
    if (v === this.prev) {
      if (++this.run === MAX_RUN) {
        this.match(MAX_RUN);
        this.run = 0;
      }
      return;
    }
    if (this.run) this.flushRun();
    this.symbol(v);
    this.prev = v;
  }

  zeros(n: number): void {
    if (n <= 0) return;
    if (this.prev !== 0) {
      this.byte(0);
      n--;
    }
    this.a %= ADLER_MOD;
    this.b %= ADLER_MOD;
    this.pending = 0;
    this.sum(0, n);
    this.run += n;
    while (this.run >= MAX_RUN) {
      this.match(MAX_RUN);
      this.run -= MAX_RUN;
    }
  }

  /** The zlib stream: header, one final fixed-code block, Adler-32. */
  finish(): Uint8Array {
    if (this.run) this.flushRun();
    this.symbol(256);
    while (this.nbits > 0) {
      this.out[this.pos++] = this.bits & 0xff;
      this.bits >>>= 8;
      this.nbits -= 8;
    }
    const a = this.a % ADLER_MOD;
    const b = this.b % ADLER_MOD;
    const body = this.out.subarray(0, this.pos);
    const z = new Uint8Array(body.length + 6);
    z[0] = 0x78;
    z[1] = 0x01;
    z.set(body, 2);
    new DataView(z.buffer).setUint32(z.length - 4, ((b << 16) | a) >>> 0);
    return z;
  }
}

function rowIsEmpty(words: Uint32Array, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (words[i] !== 0) return false;
  return true;
}

/** The zlib-wrapped, filtered pixel rows of a straight-alpha RGBA picture. */
export function compressRgba(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Uint8Array {
  const stride = width * 4;
  // Worst case: every byte a 9-bit literal, plus the filter bytes.
  const z = new RunDeflater(Math.ceil(((stride + 1) * height * 9) / 8) + 16);
  // A copy is aligned, so that empty rows can be found a pixel at a time.
  const pixels = rgba.byteOffset % 4 === 0 ? rgba : rgba.slice();
  const words = new Uint32Array(pixels.buffer, pixels.byteOffset, width * height);
  for (let y = 0; y < height; y++) {
    const row = y * stride;
    if (rowIsEmpty(words, y * width, (y + 1) * width)) {
      z.zeros(stride + 1);
      continue;
    }
    z.byte(1);
    for (let x = 0; x < 4; x++) z.byte(pixels[row + x]);
    // A pixel equal to its left neighbour filters to four zero bytes: count those a pixel at a time.
    let same = 0;
    for (let i = y * width + 1, end = (y + 1) * width; i < end; i++) {
      if (words[i] === words[i - 1]) {
        same++;
        continue;
      }
      if (same) z.zeros(same * 4);
      same = 0;
      const at = i * 4;
      for (let k = 0; k < 4; k++) z.byte((pixels[at + k] - pixels[at + k - 4]) & 0xff);
    }
    if (same) z.zeros(same * 4);
  }
  return z.finish();
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const c = new Uint8Array(12 + data.length);
  const view = new DataView(c.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) c[4 + i] = type.charCodeAt(i);
  c.set(data, 8);
  view.setUint32(8 + data.length, crc32(c, 4, 8 + data.length));
  return c;
}

/** A complete PNG (8-bit RGBA, straight alpha, as `getImageData` gives it). */
export function encodePng(
  rgba: Uint8Array | Uint8ClampedArray,
  width: number,
  height: number,
): Uint8Array<ArrayBuffer> {
  if (width < 1 || height < 1 || rgba.length !== width * height * 4) throw new RangeError('bad picture size');
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  const parts = [
    Uint8Array.from(SIGNATURE),
    chunk('IHDR', header),
    chunk('IDAT', compressRgba(rgba, width, height)),
    chunk('IEND', new Uint8Array(0)),
  ];
  const png = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    png.set(p, at);
    at += p.length;
  }
  return png;
}
