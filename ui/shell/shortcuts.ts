import { ownWindowChrome } from './platform';

// Tooltips and help texts are written with the macOS modifier symbols; desktop platforms with
// their own window chrome read them as key names.

const MODIFIER_RUN = /[⌃⌥⇧⌘]+(?=\S)/gu;

function namesFor(run: string): string {
  const names: string[] = [];
  if (run.includes('⌃') || run.includes('⌘')) names.push('Ctrl');
  if (run.includes('⌥')) names.push('Alt');
  if (run.includes('⇧')) names.push('Shift');
  return names.join('+') + '+';
}

/** Rewrites a shortcut text for keyboards without the macOS keys. */
export function rewriteShortcutLabel(text: string): string {
  return text.replace(MODIFIER_RUN, namesFor).replaceAll('⌘ +', 'Ctrl +').replaceAll('⌫', 'Delete');
}

/** The shortcut text as this platform writes it. */
export function platformShortcutLabel(text: string, rewrite = ownWindowChrome): string {
  return rewrite ? rewriteShortcutLabel(text) : text;
}

/**
 * Applies the conversion to every tooltip and to the shortcut table; the table's descriptions
 * mention keys too ("⌘ + 滚轮"), so they are converted along with the key column.
 */
export function applyShortcutLabels(root: ParentNode, rewrite = ownWindowChrome): void {
  if (!rewrite) return;
  for (const el of root.querySelectorAll<HTMLElement>('[title]')) {
    el.title = rewriteShortcutLabel(el.title);
  }
  for (const cell of root.querySelectorAll<HTMLElement>('#dlg-help table.keys td')) {
    cell.textContent = rewriteShortcutLabel(cell.textContent ?? '');
  }
}
