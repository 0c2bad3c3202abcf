import { describe, expect, it } from 'vitest';
import { formatClock, formatCueClock, formatSize, formatTenths } from './format';

describe('formatClock', () => {
  it.each([
    [3661.5, false, '01:01:01'],
    [3661.5, true, '01:01:01.500'],
    [59.9999, true, '00:00:59.999'],
    [1.001, true, '00:00:01.001'],
    [0.1 + 0.2, true, '00:00:00.300'],
    [360000, false, '100:00:00'],
    [-1.5, true, '-00:00:01.500'],
    [-61, false, '-00:01:01'],
    [0, true, '00:00:00.000'],
    [Number.NaN, false, '00:00:00'],
  ])('%s (millis %s) → %s', (s, millis, want) => {
    expect(formatClock(s, millis)).toBe(want);
  });
});

describe('formatTenths', () => {
  it.each([
    [0, '00:00.0'],
    [61.25, '01:01.3'],
    [1.45, '00:01.5'],
    [59.96, '01:00.0'],
    [3599.96, '1:00:00.0'],
    [3723.4, '1:02:03.4'],
    [-2.34, '-00:02.3'],
  ])('%s → %s', (s, want) => {
    expect(formatTenths(s)).toBe(want);
  });
});

describe('formatCueClock', () => {
  it.each([
    [0, '00:00'],
    [59.999, '00:59'],
    [754.9, '12:34'],
    [3600, '1:00:00'],
    [36005, '10:00:05'],
    [-5.5, '-00:05'],
  ])('%s → %s', (s, want) => {
    expect(formatCueClock(s)).toBe(want);
  });
});

describe('formatSize', () => {
  it.each([
    [0, '0B'],
    [999, '999B'],
    [1000, '1K'],
    [1500, '2K'],
    [1.234567e6, '1.2M'],
    [2.5e9, '2.50G'],
    [-1500, '-2K'],
  ])('%s → %s', (b, want) => {
    expect(formatSize(b)).toBe(want);
  });
});
