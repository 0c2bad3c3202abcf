import { dialogById } from './dialogs';

export type ButtonList = ReadonlyArray<readonly [label: string, value: string]>;

/**
 * Asks a question in the shared confirmation dialog. Completes with the pressed button's value,
 * or undefined when the dialog was closed another way (Escape).
 */
export function confirmDialog(title: string, description: string, buttons: ButtonList): Promise<string | undefined> {
  const dlg = dialogById('dlg-confirm');
  document.getElementById('cfm-title')!.textContent = title;
  document.getElementById('cfm-desc')!.textContent = description;
  const bar = document.getElementById('cfm-btns')!;
  bar.replaceChildren();
  let chosen: string | undefined;
  // The action comes first in the list, but reads best at the right end of the bar.
  buttons.forEach(([label, value], i) => {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = i === 0 ? 'btn primary' : 'btn';
    btn.textContent = label;
    btn.style.order = i === 0 ? '1' : '0';
    btn.addEventListener('click', () => {
      chosen = value;
      dlg.close();
    });
    bar.appendChild(btn);
  });
  return new Promise((resolve) => {
    dlg.addEventListener('close', () => resolve(chosen), { once: true });
    dlg.showModal();
    (bar.firstElementChild as HTMLButtonElement | null)?.focus();
  });
}

/** Asks for confirmation of a destructive action; true only when confirmed. */
export async function confirmDelete(title: string, description: string, okLabel = '确认删除'): Promise<boolean> {
  const answer = await confirmDialog(title, description, [
    [okLabel, 'ok'],
    ['取消', 'cancel'],
  ]);
  return answer === 'ok';
}

/** Tells the user something; completes when the dialog closes. */
export async function notice(title: string, description: string): Promise<void> {
  await confirmDialog(title, description, [['知道了', 'ok']]);
}
