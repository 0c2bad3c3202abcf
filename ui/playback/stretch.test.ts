import { describe, expect, it } from 'vitest';
import { timeStretch } from './stretch';

const RATE = 48000;

function tone(seconds: number, hz: number, beat = 0): Float32Array {
  const out = new Float32Array(Math.round(seconds * RATE));
  for (let i = 0; i < out.length; i++) {
    const t = i / RATE;
    const envelope = beat ? 0.5 + 0.5 * Math.sin(2 * Math.PI * beat * t) : 1;
    out[i] = 0.5 * envelope * Math.sin(2 * Math.PI * hz * t);
  }
  return out;
}

/** Frequency from upward zero crossings over the middle of the signal (edges left out). */
function pitch(x: Float32Array): number {
  const a = Math.floor(x.length * 0.1);
  const b = Math.floor(x.length * 0.9);
  let first = -1;
  let last = -1;
  let n = 0;
  for (let i = a + 1; i < b; i++) {
    if (x[i - 1]! < 0 && x[i]! >= 0) {
      if (first < 0) first = i;
      last = i;
      n++;
    }
  }
  return ((n - 1) * RATE) / (last - first);
}

/** Seconds between the first two loudness peaks of a beating tone (its beat slows or quickens with the speed). */
function beatPeriod(x: Float32Array): number {
  const win = RATE / 100;
  const levels: number[] = [];
  for (let i = 0; i + win <= x.length; i += win) {
    let s = 0;
    for (let j = i; j < i + win; j++) s += x[j]! * x[j]!;
    levels.push(s);
  }
  const peaks: number[] = [];
  for (let i = 1; i < levels.length - 1; i++) {
    if (levels[i]! > levels[i - 1]! && levels[i]! >= levels[i + 1]! && levels[i]! > 0.5 * Math.max(...levels))
      peaks.push(i);
  }
  return ((peaks[2]! - peaks[1]!) * win) / RATE;
}

describe('stretching sound in time', () => {
  it('returns the samples untouched at 1×', () => {
    const x = tone(1, 440);
    const [l, r] = timeStretch(x, x, 1);
    expect(l).toBe(x);
    expect(r).toBe(x);
  });

  it.each([0.5, 0.75, 1.25, 1.5, 2])(
    'at %d× keeps a 440 Hz tone within 2 %% and the length follows the speed',
    (speed) => {
      const x = tone(3, 440);
      const [l, r] = timeStretch(x, x, speed);
      expect(l.length).toBe(Math.floor(x.length / speed));
      expect(Math.abs(pitch(l) / 440 - 1)).toBeLessThan(0.02);
      expect(Math.abs(pitch(r) / 440 - 1)).toBeLessThan(0.02);
    },
  );

  it.each([0.5, 1.5, 2])('at %d× plays the rhythm of the sound at that pace', (speed) => {
    const x = tone(4, 300, 2); // two beats a second
    const [l] = timeStretch(x, x, speed);
    expect(beatPeriod(l)).toBeCloseTo(0.5 / speed, 1);
  });

  it('keeps the level of a steady tone', () => {
    const x = tone(2, 440);
    const [l] = timeStretch(x, x, 1.5);
    let peak = 0;
    for (let i = 4800; i < l.length - 4800; i++) peak = Math.max(peak, Math.abs(l[i]!));
    expect(peak).toBeGreaterThan(0.4);
    expect(peak).toBeLessThan(0.6);
  });
});
