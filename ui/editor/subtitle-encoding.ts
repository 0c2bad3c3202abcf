// Which encoding a subtitle file is in. Files arrive as UTF-8 or UTF-16 with a byte-order mark,
// as GB18030/GBK from mainland tools, as Big5 from Taiwan and Hong Kong, and as Windows-1252 from
// Western ones. Without a mark the bytes do not say, so each legacy decoding is read and the one
// that yields the most plausible text wins: common Chinese characters for the Chinese encodings,
// letters and accents for the Western one, and never replacement characters.

export type SubtitleEncoding = 'utf-8' | 'utf-16le' | 'utf-16be' | 'gb18030' | 'big5' | 'windows-1252';

/** In order of preference when two decodings are equally plausible. */
const LEGACY: readonly SubtitleEncoding[] = ['gb18030', 'big5', 'windows-1252'];

/** Large files are judged on a few slices spread through them. */
const SAMPLE_SLICES = 8;
const SLICE_BYTES = 64 * 1024;

function bomEncoding(b: Uint8Array): SubtitleEncoding | null {
  if (b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) return 'utf-8';
  if (b[0] === 0xff && b[1] === 0xfe) return 'utf-16le';
  if (b[0] === 0xfe && b[1] === 0xff) return 'utf-16be';
  return null;
}

function isUtf8(bytes: Uint8Array): boolean {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

let commonHan: Set<string> | null = null;

function decodeRange(label: string, leads: [number, number], trails: [number, number][]): string {
  const bytes: number[] = [];
  for (let lead = leads[0]; lead <= leads[1]; lead++) {
    for (const [lo, hi] of trails) for (let t = lo; t <= hi; t++) bytes.push(lead, t);
  }
  return new TextDecoder(label).decode(Uint8Array.from(bytes));
}

/**
 * The characters everyday Chinese is written with: GB2312's first level (the 3,755 common
 * simplified characters, rows B0–D7) and Big5's common characters (A440–C67E, traditional),
 * read out of the decoders themselves so no table is kept here.
 */
function commonHanSet(): Set<string> {
  if (commonHan) return commonHan;
  const gb = decodeRange('gb18030', [0xb0, 0xd7], [[0xa1, 0xfe]]);
  const big5 =
    decodeRange(
      'big5',
      [0xa4, 0xc5],
      [
        [0x40, 0x7e],
        [0xa1, 0xfe],
      ],
    ) + decodeRange('big5', [0xc6, 0xc6], [[0x40, 0x7e]]);
  commonHan = new Set([...gb, ...big5].filter((c) => c >= '\u4e00' && c <= '\u9fff'));
  return commonHan;
}

const CJK_PUNCT = /[\u3000-\u303f\uff01-\uff5e\u2018\u2019\u201c\u201d\u2026\u2014\u00b7]/;
const LATIN_LETTER = /[\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u00ff\u0152\u0153\u0160\u0161\u0178\u017d\u017e]/;
const WESTERN_PUNCT =
  /[\u2018\u2019\u201c\u201d\u2013\u2014\u2026\u00ab\u00bb\u00b0\u20ac\u00a1\u00bf\u00b7\u2022\u00a0]/;
const ASCII_LETTER = /[A-Za-z]/;

/**
 * How plausible a decoding is, per byte outside ASCII: each such byte earns up to 1. Chinese
 * characters earn their two bytes when common; Latin letters earn a full point next to an ASCII
 * letter (accents sit inside words) and half a point alone, so Chinese bytes read as Latin-1
 * letters score low. A replacement character rules the decoding out.
 */
export function plausibility(text: string, encoding: SubtitleEncoding): number {
  const han = commonHanSet();
  const chars = Array.from(text);
  let high = 0;
  let good = 0;
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i]!;
    if (c < '\u0080') continue;
    if (c === '\ufffd') return -1;
    if (encoding === 'windows-1252') {
      high += 1;
      if (WESTERN_PUNCT.test(c)) good += 1;
      else if (LATIN_LETTER.test(c))
        good += ASCII_LETTER.test(chars[i - 1] ?? '') || ASCII_LETTER.test(chars[i + 1] ?? '') ? 1 : 0.5;
    } else {
      const bytes = c.codePointAt(0)! > 0xffff ? 4 : 2;
      high += bytes;
      if (han.has(c) || CJK_PUNCT.test(c)) good += bytes;
    }
  }
  return high === 0 ? 0 : good / high;
}

/** A few slices spread through a large file; the whole of a small one. */
function samples(bytes: Uint8Array): Uint8Array[] {
  if (bytes.length <= SAMPLE_SLICES * SLICE_BYTES) return [bytes];
  const stride = Math.floor((bytes.length - SLICE_BYTES) / (SAMPLE_SLICES - 1));
  return Array.from({ length: SAMPLE_SLICES }, (_, i) => bytes.subarray(i * stride, i * stride + SLICE_BYTES));
}

/** Decodes a slice without judging the character cut at its end. */
function decodeSlice(encoding: SubtitleEncoding, slice: Uint8Array): string {
  return new TextDecoder(encoding).decode(slice, { stream: true });
}

export function chooseEncoding(bytes: Uint8Array): SubtitleEncoding {
  const bom = bomEncoding(bytes);
  if (bom) return bom;
  if (isUtf8(bytes)) return 'utf-8';
  const parts = samples(bytes);
  let best: SubtitleEncoding = LEGACY[0]!;
  let bestScore = -Infinity;
  for (const encoding of LEGACY) {
    const scores = parts.map((p) => plausibility(decodeSlice(encoding, p), encoding));
    // Slices in the middle of a file may start halfway through a character: the first
    // decoding error of a slice counts against it, a ruled-out whole file does not win.
    const score =
      scores.includes(-1) && parts.length === 1 ? -1 : scores.reduce((a, b) => a + Math.max(b, 0), 0) / scores.length;
    if (score > bestScore) {
      best = encoding;
      bestScore = score;
    }
  }
  return best;
}

/** The text of a subtitle file, in the encoding its bytes are most plausibly in. */
export function decodeSubtitle(bytes: Uint8Array): string {
  return new TextDecoder(chooseEncoding(bytes)).decode(bytes);
}
