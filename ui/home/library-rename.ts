/**
 * Replaces a row's name text by a field. Enter or losing the focus commits, Escape cancels; keys
 * are ignored during an input-method composition, and only the first outcome counts. `done`
 * gets the trimmed new name, or null when nothing is to change.
 */
export function inlineRename(nameEl: HTMLElement, oldName: string, done: (name: string | null) => void): void {
  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'rename';
  field.value = oldName;
  field.spellcheck = false;
  let settled = false;
  const finish = (commit: boolean): void => {
    if (settled) return;
    settled = true;
    field.dataset.done = '';
    const name = field.value.trim();
    done(commit && name !== '' && name !== oldName ? name : null);
  };
  field.addEventListener('keydown', (e) => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      finish(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      finish(false);
    }
  });
  field.addEventListener('blur', () => finish(true));
  // Clicks inside the field must not open the row.
  field.addEventListener('click', (e) => e.stopPropagation());
  nameEl.replaceChildren(field);
  field.focus();
  field.select();
}
