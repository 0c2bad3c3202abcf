import { appWindow, on } from '../host';

import { glyph, windowButtons } from './winctl-look';

// The window buttons a frameless window needs; their look is in winctl-look.ts.

const ACTIONS: Record<string, () => unknown> = {
  min: appWindow.minimize,
  max: appWindow.toggleMaximize,
  close: appWindow.close,
};

function wire(btn: HTMLButtonElement): HTMLButtonElement {
  const action = ACTIONS[btn.dataset.w ?? ''];
  btn.addEventListener('click', () => {
    void Promise.resolve(action?.()).catch((err) => console.warn('window operation failed', err));
  });
  return btn;
}

/** Shows the restore or the maximise glyph on every maximise button. */
export function showMaximized(root: ParentNode, maximized: boolean): void {
  for (const btn of root.querySelectorAll<HTMLButtonElement>('.win-ctl [data-w="max"]')) {
    const title = maximized ? '向下还原' : '最大化';
    btn.title = title;
    btn.setAttribute('aria-label', title);
    btn.replaceChildren(glyph(maximized ? 'restore' : 'max'));
  }
}

async function syncMaximized(root: ParentNode): Promise<void> {
  try {
    showMaximized(root, await appWindow.isMaximized());
  } catch (err) {
    console.warn('window state unavailable', err);
  }
}

/** Fills every `.win-ctl` container and keeps the maximise buttons in step with the window. */
export function buildWindowButtons(root: ParentNode): void {
  for (const box of root.querySelectorAll<HTMLElement>('.win-ctl')) {
    // The early script's buttons only looked the part: these work.
    box.replaceChildren(...windowButtons().map(wire));
    // A double click on a button must not also reach the title bar and toggle maximise.
    box.addEventListener('dblclick', (e) => e.stopPropagation());
  }
  void syncMaximized(root);
  on('window-resized', () => void syncMaximized(root));
  on('window-maximized', (p) => {
    if (typeof p?.maximized === 'boolean') showMaximized(root, p.maximized);
  });
}
