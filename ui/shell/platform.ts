// The platform the page runs on, decided once from the user agent. `linux` is our own desktop
// host: a frameless window like `win`, so the two share the window chrome and the key rules.

// The user-agent rule itself lives with the draft model, which needs the class for paths and the
// renderer's factors; the page's adaptations below build on the same answer.
import { detectPlatformClass, platformClass, type PlatformClass } from '../model';
import { hasOwnWindowChrome, isTabletClass } from './platform-rules';

export type { PlatformClass };
export const detectPlatform = detectPlatformClass;

export { hasOwnWindowChrome, isTabletClass } from './platform-rules';

/** The class of this page; never changes after start. */
export const platform: PlatformClass = platformClass();
export const isTablet = isTabletClass(platform);
export const ownWindowChrome = hasOwnWindowChrome(platform);

/** Served from the development server's port. */
export const devMode = typeof location !== 'undefined' && location.port === '1420';

/** Height of the top system inset in CSS pixels on iPad; 0 everywhere else. */
export function topSafeInset(): number {
  if (platform !== 'ipad' || typeof document === 'undefined') return 0;
  const probe = document.createElement('div');
  probe.style.cssText =
    'position:fixed;top:0;left:0;visibility:hidden;pointer-events:none;' + 'height:env(safe-area-inset-top, 0px)';
  document.body.appendChild(probe);
  const height = probe.getBoundingClientRect().height;
  probe.remove();
  return Math.round(height);
}
