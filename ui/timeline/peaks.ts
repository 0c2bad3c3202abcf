// Waveform maxima for drawing: a pyramid of pairwise maxima built once per waveform file, and the
// value of each device-pixel column of a clip taken from it. A file of any length (truncated,
// odd, empty) gives columns for what it holds and zeros beyond.
import { timeAtX } from './geometry';
import type { Viewport } from './geometry';

/** Waveform points per second of sound: one byte per 10 ms. */
export const WAVE_RATE = 100;

export interface Pyramid {
  /** levels[0] is the waveform itself; each further level halves the one below by maxima. */
  levels: Uint8Array[];
}

export function buildPyramid(wave: Uint8Array): Pyramid {
  const levels = [wave];
  let below = wave;
  while (below.length > 1) {
    const level = new Uint8Array((below.length + 1) >> 1);
    for (let i = 0; i < level.length; i++) {
      const a = below[2 * i]!;
      // A missing partner counts as silence.
      const b = 2 * i + 1 < below.length ? below[2 * i + 1]! : 0;
      level[i] = a > b ? a : b;
    }
    levels.push(level);
    below = level;
  }
  return { levels };
}

/** Maximum of points lo..hi (inclusive, clipped to the waveform) from aligned power-of-two blocks. */
export function rangeMax(pyr: Pyramid, lo: number, hi: number): number {
  const n = pyr.levels[0]!.length;
  let a = Math.max(0, lo);
  const b = Math.min(n - 1, hi);
  let best = 0;
  while (a <= b) {
    let k = 0;
    while (k + 1 < pyr.levels.length && a % (2 << k) === 0 && a + (2 << k) - 1 <= b) k++;
    const v = pyr.levels[k]![a >> k]!;
    if (v > best) best = v;
    a += 1 << k;
  }
  return best;
}

/** Spans this short are read point by point: zoomed in, a column covers a point or two. */
const SHORT_SPAN = 16;

/** rangeMax, with short spans read directly from the waveform. */
function spanMax(pyr: Pyramid, lo: number, hi: number): number {
  if (hi - lo >= SHORT_SPAN) return rangeMax(pyr, lo, hi);
  const wave = pyr.levels[0]!;
  const b = Math.min(wave.length - 1, hi);
  let best = 0;
  for (let i = Math.max(0, lo); i <= b; i++) if (wave[i]! > best) best = wave[i]!;
  return best;
}

function pointAt(wave: Uint8Array, i: number): number {
  return i >= 0 && i < wave.length ? wave[i]! : 0;
}

export interface WaveClip {
  start: number;
  in: number;
}

/**
 * The waveform value (0–255) of each device column from `firstCol` on: interpolated between
 * points when a column is narrower than one point, else the maximum of the points it covers.
 */
export function waveColumns(
  pyr: Pyramid,
  clip: WaveClip,
  vp: Viewport,
  dpr: number,
  firstCol: number,
  cols: number,
): Float32Array {
  const wave = pyr.levels[0]!;
  const out = new Float32Array(Math.max(0, cols));
  const pos = (col: number): number => (timeAtX(vp, col / dpr) - clip.start + clip.in) * WAVE_RATE;
  let p0 = pos(firstCol);
  for (let c = 0; c < out.length; c++) {
    const p1 = pos(firstCol + c + 1);
    if (p1 - p0 < 1) {
      const m = (p0 + p1) / 2 - 0.5;
      const i = Math.floor(m);
      const f = m - i;
      out[c] = pointAt(wave, i) * (1 - f) + pointAt(wave, i + 1) * f;
    } else {
      out[c] = spanMax(pyr, Math.floor(p0), Math.ceil(p1) - 1);
    }
    p0 = p1;
  }
  return out;
}

/** Bar height of a value: square root, so quiet speech stays visible. */
export function waveHeight(value: number, band: number): number {
  return Math.sqrt(value / 255) * band;
}
