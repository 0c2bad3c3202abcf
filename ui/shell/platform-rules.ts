// What a platform class means for the page, kept apart so the early script can use it alone.
import type { PlatformClass } from '../model/platform';

export function isTabletClass(cls: PlatformClass): boolean {
  return cls === 'ipad' || cls === 'android';
}

/** Platforms whose window has no system frame: the page draws the buttons and owns the keys. */
export function hasOwnWindowChrome(cls: PlatformClass): boolean {
  return cls === 'win' || cls === 'linux';
}
