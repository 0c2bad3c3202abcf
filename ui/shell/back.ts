// The tablet back gesture: the innermost thing that can give way does, in a fixed order.

export type BackHandler = () => boolean;

/** What the back operation needs to know about the document. */
export interface BackSurface {
  /** Ids of the open dialogs, topmost last. */
  openDialogs(): string[];
  closeDialog(id: string): void;
  rowMenuOpen(): boolean;
  closeRowMenu(): void;
  /** Takes the focus out of a typing field if one has it; true when it did. */
  blurTypingField(): boolean;
}

/** The dialog that asks for consent: the back gesture may not dismiss it. */
export const CONSENT_DIALOG = 'dlg-privacy';

const handlers: BackHandler[] = [];

/** Adds a handler; later handlers are asked first. Handlers are never removed. */
export function registerBackHandler(fn: BackHandler): void {
  handlers.push(fn);
}

export function runBack(surface: BackSurface, stack: readonly BackHandler[] = handlers): boolean {
  const open = surface.openDialogs();
  const closable = open.filter((id) => id !== CONSENT_DIALOG);
  if (closable.length > 0) {
    surface.closeDialog(closable[closable.length - 1]!);
    return true;
  }
  if (open.includes(CONSENT_DIALOG)) return true;
  if (surface.rowMenuOpen()) {
    surface.closeRowMenu();
    return true;
  }
  if (surface.blurTypingField()) return true;
  for (let i = stack.length - 1; i >= 0; i--) {
    if (stack[i]!()) return true;
  }
  return false;
}
