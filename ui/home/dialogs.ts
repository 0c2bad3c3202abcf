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
export function documentBackSurface(doc: Document): BackSurface {
  return {
    openDialogs: () => [...doc.querySelectorAll<HTMLDialogElement>('dialog[open]')].map((d) => d.id),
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
