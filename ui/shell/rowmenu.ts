import { closeRowMenu } from './dialogs';

/** (action key, label) pairs in menu order. */
export type MenuItems = ReadonlyArray<readonly [action: string, label: string]>;

const EDGE_PX = 4;

/** The menu's corner: at the pointer, but ending at least 4 px inside the viewport. */
export function menuPosition(
  x: number,
  y: number,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(x, viewport.width - size.width - EDGE_PX)),
    top: Math.max(0, Math.min(y, viewport.height - size.height - EDGE_PX)),
  };
}

let closersInstalled = false;

// Installed once and kept: whatever way the user turns elsewhere, the menu goes.
function installClosers(doc: Document): void {
  if (closersInstalled) return;
  closersInstalled = true;
  const close = (): void => closeRowMenu(doc);
  doc.addEventListener(
    'pointerdown',
    (e) => {
      if (!(e.target instanceof Element && e.target.closest('#row-menu'))) close();
    },
    true,
  );
  doc.addEventListener(
    'keydown',
    (e) => {
      if (e.key === 'Escape' && doc.getElementById('row-menu')) {
        e.preventDefault();
        // Back to the row the menu was for, so the keyboard user keeps their place.
        const row = doc.querySelector<HTMLElement>('.ctx');
        close();
        row?.focus({ preventScroll: true });
      }
    },
    true,
  );
  window.addEventListener('blur', close);
  doc.addEventListener('scroll', close, true);
}

function focusStep(menu: HTMLElement, step: number): void {
  const buttons = [...menu.querySelectorAll<HTMLButtonElement>('button')];
  const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
  buttons[(i + step + buttons.length) % buttons.length]?.focus();
}

/** Opens the context menu of a table row; `choose` gets the picked action key. */
export function showRowMenu(
  event: MouseEvent,
  row: HTMLElement,
  items: MenuItems,
  choose: (action: string) => void,
): void {
  event.preventDefault();
  const doc = row.ownerDocument;
  closeRowMenu(doc);
  if (items.length === 0) return;
  installClosers(doc);
  const menu = doc.createElement('div');
  menu.id = 'row-menu';
  menu.className = 'ct-menu row-menu';
  menu.setAttribute('role', 'menu');
  for (const [action, label] of items) {
    const btn = doc.createElement('button');
    btn.type = 'button';
    btn.dataset.act = action;
    btn.textContent = label;
    btn.setAttribute('role', 'menuitem');
    if (action === 'del') btn.className = 'danger';
    btn.addEventListener('click', () => {
      closeRowMenu(doc);
      choose(action);
    });
    menu.appendChild(btn);
  }
  menu.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      focusStep(menu, e.key === 'ArrowDown' ? 1 : -1);
    }
  });
  doc.body.appendChild(menu);
  row.classList.add('ctx');
  const rect = menu.getBoundingClientRect();
  const pos = menuPosition(event.clientX, event.clientY, rect, {
    width: doc.documentElement.clientWidth,
    height: doc.documentElement.clientHeight,
  });
  menu.style.left = `${pos.left}px`;
  menu.style.top = `${pos.top}px`;
  // The menu takes the focus so that the arrow keys, Enter and Escape work on it.
  (menu.firstElementChild as HTMLButtonElement | null)?.focus({ preventScroll: true });
}

/** The menu key (or Shift+F10) on a focused row opens its menu below it; true when it did. */
export function rowMenuFromKey(e: KeyboardEvent, row: HTMLElement): boolean {
  if (e.key !== 'ContextMenu' && !(e.key === 'F10' && e.shiftKey)) return false;
  e.preventDefault();
  const r = row.getBoundingClientRect();
  row.dispatchEvent(
    new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 120, clientY: r.bottom }),
  );
  return true;
}
