import { dialogById } from './dialogs';

/** Checks the trimmed text: nothing accepts it, a text is the error to show. */
export type Validate = (text: string) => Promise<string | void | undefined> | string | void | undefined;

export type InputDialog = (title: string, initialText?: string, validate?: Validate) => Promise<string | undefined>;

/**
 * Asks for one line of text. Completes with the trimmed text, or undefined when cancelled
 * (the "取消" button or Escape). An empty text is ignored; a failed check keeps the dialog open.
 */
export const inputDialog: InputDialog = (title, initialText = '', validate) => {
  const dlg = dialogById('dlg-input');
  const field = document.getElementById('input-value') as HTMLInputElement;
  const err = document.getElementById('input-err')!;
  const ok = document.getElementById('input-ok')!;
  document.getElementById('input-title')!.textContent = title;
  const showError = (text: string): void => {
    err.textContent = text;
    err.hidden = text === '';
  };
  showError('');
  field.value = initialText;
  let result: string | undefined;
  let checking = false;

  const confirm = async (): Promise<void> => {
    const text = field.value.trim();
    if (text === '' || checking) return;
    checking = true;
    try {
      const problem = validate ? await validate(text) : undefined;
      if (typeof problem === 'string' && problem !== '') return showError(problem);
      result = text;
      dlg.close();
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e));
    } finally {
      checking = false;
    }
  };
  const onClick = (): void => void confirm();
  const onKey = (e: KeyboardEvent): void => {
    if (e.key !== 'Enter' || e.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    void confirm();
  };
  ok.addEventListener('click', onClick);
  field.addEventListener('keydown', onKey);
  return new Promise((resolve) => {
    dlg.addEventListener(
      'close',
      () => {
        ok.removeEventListener('click', onClick);
        field.removeEventListener('keydown', onKey);
        resolve(result);
      },
      { once: true },
    );
    dlg.showModal();
    field.focus();
    field.select();
  });
};
