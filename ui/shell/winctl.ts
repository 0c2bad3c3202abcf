import { appWindow, on } from '../host';

// The window buttons a frameless window needs, drawn as 10 × 10 line glyphs with 1 px strokes.

const SVG_NS = 'http://www.w3.org/2000/svg';

const GLYPHS = {
  min: 'M0 5.5h10',
  max: 'M.5 .5h9v9h-9z',
  restore: 'M.5 2.5h7v7h-7zM2.5 2.5v-2h7v7h-2',
  close: 'M.5 .5l9 9M9.5 .5l-9 9',
} as const;

type Glyph = keyof typeof GLYPHS;

function glyph(name: Glyph): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 10 10');
  svg.setAttribute('width', '10');
  svg.setAttribute('height', '10');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', GLYPHS[name]);
  svg.appendChild(path);
  return svg;
}

function button(w: string, title: string, name: Glyph, action: () => unknown): HTMLButtonElement {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.dataset.w = w;
  btn.title = title;
  btn.setAttribute('aria-label', title);
  btn.appendChild(glyph(name));
  btn.addEventListener('click', () => {
    void Promise.resolve(action()).catch((err) => console.warn('window operation failed', err));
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
    box.replaceChildren(
      button('min', '最小化', 'min', appWindow.minimize),
      button('max', '最大化', 'max', appWindow.toggleMaximize),
      button('close', '关闭', 'close', appWindow.close),
    );
    box.querySelector('[data-w="close"]')!.classList.add('close');
    // A double click on a button must not also reach the title bar and toggle maximise.
    box.addEventListener('dblclick', (e) => e.stopPropagation());
  }
  void syncMaximized(root);
  on('window-resized', () => void syncMaximized(root));
  on('window-maximized', (p) => {
    if (typeof p?.maximized === 'boolean') showMaximized(root, p.maximized);
  });
}
