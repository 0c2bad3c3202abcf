import { describe, expect, it } from 'vitest';
import { parseSpeed, timeText } from './clock';

describe('the time display', () => {
  it.each([
    [0, 0, false, '00:00:00.0 / 00:00:00'],
    [83.456, 3725.9, false, '00:01:23.4 / 01:02:05'],
    [83.456, 3725.9, true, '01:23 / 62:05'],
    [0, 0, true, '00:00 / 00:00'],
  ])('shows %d of %d (tablet %s) as %s', (t, d, tablet, want) => {
    expect(timeText(t, d, tablet)).toBe(want);
  });
});

describe('the remembered speed', () => {
  it.each([
    ['1.5', 1.5],
    ['0.5', 0.5],
    [null, 1],
    ['3', 1],
    ['abc', 1],
    ['', 1],
  ])('reads %s as %d', (stored, want) => {
    expect(parseSpeed(stored)).toBe(want);
  });
});
