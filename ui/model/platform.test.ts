import { describe, expect, it } from 'vitest';
import { detectPlatformClass } from './platform';

describe('detectPlatformClass', () => {
  it.each([
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 0, 'ipad'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, 'ipad'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 1, 'mac'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', 5, 'android'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 0, 'win'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 0, 'linux'],
    ['curl/8.0', 0, 'other'],
  ] as const)('%s with %s touch points is %s', (ua, touch, want) => {
    expect(detectPlatformClass(ua, touch)).toBe(want);
  });
});
