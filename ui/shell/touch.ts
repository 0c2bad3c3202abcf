import { isEditableTarget } from './editable';
import { LongPressTracker } from './longpress';

const NO_LONG_PRESS = 'input, textarea, [contenteditable]:not([contenteditable="false"]), canvas';

const browserTimers = {
  set: (fn: () => void, ms: number) => window.setTimeout(fn, ms),
  clear: (id: number) => window.clearTimeout(id),
};

/** Turns a held touch into a context-menu event at the touched element. */
export function installLongPress(doc: Document, android: boolean): void {
  let touched: Element | null = null;
  let lastWasTouch = false;
  const tracker = new LongPressTracker(browserTimers, (x, y) => {
    const target = touched?.isConnected ? touched : doc.elementFromPoint(x, y);
    target?.dispatchEvent(
      new MouseEvent('contextmenu', {
        bubbles: true,
        cancelable: true,
        clientX: x,
        clientY: y,
        button: 2,
      }),
    );
  });
  const opts = { capture: true } as const;
  doc.addEventListener(
    'pointerdown',
    (e) => {
      lastWasTouch = e.pointerType === 'touch';
      if (!lastWasTouch) return;
      touched = e.target instanceof Element ? e.target : null;
      tracker.down(e.clientX, e.clientY, !touched?.closest(NO_LONG_PRESS));
    },
    opts,
  );
  doc.addEventListener(
    'pointermove',
    (e) => {
      if (e.pointerType === 'touch') tracker.move(e.clientX, e.clientY);
    },
    opts,
  );
  doc.addEventListener(
    'pointerup',
    (e) => {
      if (e.pointerType === 'touch') tracker.up();
    },
    opts,
  );
  doc.addEventListener('pointercancel', () => tracker.cancel(), opts);
  // Lifting the finger after a long press must not also activate what was pressed.
  window.addEventListener(
    'click',
    (e) => {
      const inMenu = e.target instanceof Element && e.target.closest('#row-menu') !== null;
      if (tracker.takeClick(inMenu)) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    },
    opts,
  );
  if (android) {
    // Android sends its own context menu after a touch; only the synthetic one may act.
    window.addEventListener(
      'contextmenu',
      (e) => {
        if (!e.isTrusted || !lastWasTouch || isEditableTarget(e.target)) return;
        e.preventDefault();
        e.stopImmediatePropagation();
      },
      opts,
    );
  }
}

/** The webview's own menu stays only where the user types; the page's menus open themselves. */
export function installContextMenuPolicy(doc: Document): void {
  doc.addEventListener('contextmenu', (e) => {
    if (!isEditableTarget(e.target)) e.preventDefault();
  });
}
