import { invoke } from '../host';
import { dialogById, showModal } from './dialogs';
import { joinPath } from '../model';

// Tablets ask for consent to the privacy policy once; the answer is remembered by the existence
// of `privacy.json` in the application data folder.

function agreementFile(dataDir: string): string {
  return joinPath(dataDir, 'privacy.json');
}

async function alreadyAgreed(): Promise<boolean> {
  try {
    const dir = await invoke('app_data_dir');
    return (await invoke('file_info', { path: agreementFile(dir) })).exists;
  } catch {
    // Unknown is not consent: ask.
    return false;
  }
}

async function recordConsent(): Promise<void> {
  const dir = await invoke('app_data_dir');
  await invoke('make_dir', { path: dir });
  const content = JSON.stringify({ agreedAt: new Date().toISOString() });
  await invoke('write_text', { path: agreementFile(dir), content });
}

function askConsent(): Promise<void> {
  const dlg = dialogById('dlg-privacy');
  const agree = document.getElementById('privacy-agree') as HTMLButtonElement;
  const decline = document.getElementById('privacy-decline') as HTMLButtonElement;
  const err = document.getElementById('privacy-err')!;
  let settled = false;

  // Escape may not dismiss the question; whatever closes it anyway, it comes back.
  const onCancel = (e: Event) => e.preventDefault();
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') e.preventDefault();
  };
  const onClose = () => {
    if (!settled) showModal(dlg);
  };
  dlg.addEventListener('cancel', onCancel);
  dlg.addEventListener('keydown', onKey);
  dlg.addEventListener('close', onClose);

  return new Promise<void>((resolve) => {
    agree.onclick = async () => {
      agree.disabled = true;
      try {
        await recordConsent();
        settled = true;
        dlg.removeEventListener('cancel', onCancel);
        dlg.removeEventListener('keydown', onKey);
        dlg.removeEventListener('close', onClose);
        dlg.close();
        resolve();
      } catch (e) {
        // The dialog stays: pressing 同意 again retries.
        err.textContent = String(e);
        err.hidden = false;
      } finally {
        agree.disabled = false;
      }
    };
    decline.onclick = () => {
      // The process ends; the boot never continues.
      void invoke('exit_app', { code: 0 }).catch((e) => console.warn('exit_app failed', e));
    };
    err.hidden = true;
    showModal(dlg);
  });
}

/** Resolves once consent exists; on refusal the application exits and this never resolves. */
export async function privacyGate(): Promise<void> {
  if (await alreadyAgreed()) return;
  await askConsent();
}
