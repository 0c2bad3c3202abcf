// Keys whose webview default (reload, print, find, view source, developer tools, history
// navigation…) would break a desktop application. Only the default is cancelled: the page's own
// handlers still see the key.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const ALWAYS = new Set(['f5', 'f3', 'f7']);
const CTRL = new Set(['r', 'p', 'f', 'g', 'u', 'h', 'j', 'o', 'n', 't']);
const CTRL_SHIFT = new Set(['r', 'p', 'delete']);
const CTRL_SHIFT_DEV = new Set(['i', 'j', 'c']);
const ALT = new Set(['arrowleft', 'arrowright']);

/** True when the webview's default action for this key must be cancelled. */
export function blocksDefault(e: KeyLike, devMode: boolean): boolean {
  const key = e.key.toLowerCase();
  // Ctrl together with Alt is AltGr on many layouts: those keys type characters.
  const ctrl = e.ctrlKey && !e.altKey;
  if (ALWAYS.has(key)) return true;
  if (key === 'f12') return !devMode;
  if (ctrl && !e.shiftKey && CTRL.has(key)) return true;
  if (ctrl && e.shiftKey && CTRL_SHIFT.has(key)) return true;
  if (ctrl && e.shiftKey && CTRL_SHIFT_DEV.has(key)) return !devMode;
  if (e.altKey && !e.ctrlKey && ALT.has(key)) return true;
  return false;
}

/** Installed before any other key handler so that the default is gone whoever handles the key. */
export function installKeyFilter(target: Window, devMode: boolean): void {
  target.addEventListener(
    'keydown',
    (e) => {
      if (blocksDefault(e, devMode)) e.preventDefault();
    },
    { capture: true },
  );
}
