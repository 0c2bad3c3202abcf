import type { BackSurface } from './back';
import { isTypingField } from './editable';

/** Every `[data-close]` inside a dialog closes that dialog, including ones added later. */
export function wireDataClose(doc: Document): void {
  doc.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const closer = target?.closest('[data-close]');
    const dialog = closer?.closest('dialog');
    if (dialog?.open) dialog.close();
  });
}

/** Shows a dialog modally unless it is already open. */
export function showModal(dialog: HTMLDialogElement): void {
  if (!dialog.open) dialog.showModal();
}

export function dialogById(id: string): HTMLDialogElement {
  const el = document.getElementById(id);
  if (!(el instanceof HTMLDialogElement)) throw new Error(`missing dialog #${id}`);
  return el;
}

/** Closes the open row menu, if any, together with its row highlight. */
export function closeRowMenu(doc: Document): void {
  doc.getElementById('row-menu')?.remove();
  for (const row of doc.querySelectorAll('.ctx')) row.classList.remove('ctx');
}

/** The document as the back operation sees it. */
// When each dialog last opened: modal dialogs stack in the order they open, which document order
// does not tell, and the back gesture must close the one on top.
const openedAt = new WeakMap<Element, number>();
let openCount = 0;
const watched = new WeakSet<Document>();

function watchDialogOpening(doc: Document): void {
  if (watched.has(doc) || typeof MutationObserver === 'undefined') return;
  watched.add(doc);
  new MutationObserver((changes) => {
    for (const c of changes) {
      if (c.target instanceof Element && c.target.hasAttribute('open')) {
        openedAt.set(c.target, ++openCount);
      }
    }
  }).observe(doc.documentElement, { subtree: true, attributes: true, attributeFilter: ['open'] });
}

/** The open dialogs, the one opened last at the end. */
function openDialogsInOrder(doc: Document): string[] {
  const open = [...doc.querySelectorAll<HTMLDialogElement>('dialog[open]')];
  const rank = (d: Element) => openedAt.get(d) ?? 0;
  return open.sort((a, b) => rank(a) - rank(b)).map((d) => d.id);
}

export function documentBackSurface(doc: Document): BackSurface {
  watchDialogOpening(doc);
  return {
    openDialogs: () => openDialogsInOrder(doc),
    closeDialog: (id) => (doc.getElementById(id) as HTMLDialogElement | null)?.close(),
    rowMenuOpen: () => doc.getElementById('row-menu') !== null,
    closeRowMenu: () => closeRowMenu(doc),
    blurTypingField: () => {
      const el = doc.activeElement;
      if (!isTypingField(el)) return false;
      el.blur();
      return true;
    },
  };
}
