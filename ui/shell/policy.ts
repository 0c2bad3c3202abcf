import { invoke } from '../host';
import { POLICY_PATH } from './config';
import { dialogById, showModal } from './dialogs';
import { policyContent } from './sanitize';

let opening = 0;

function offline(body: HTMLElement, origin: URL | null): void {
  const first = document.createElement('p');
  first.textContent = '需要联网才能查看隐私政策。';
  body.replaceChildren(first);
  if (!origin) return;
  const hint = document.createElement('p');
  hint.className = 'muted';
  hint.textContent = `也可以用浏览器打开 ${origin.host}${POLICY_PATH}`;
  body.appendChild(hint);
}

async function apiOrigin(): Promise<URL | null> {
  try {
    return new URL(new URL(await invoke('api_base')).origin);
  } catch {
    return null;
  }
}

/** Shows the privacy policy from the service, or how to reach it when offline. */
export async function openPolicy(): Promise<void> {
  const dlg = dialogById('dlg-policy');
  const body = document.getElementById('policy-body')!;
  const ticket = ++opening;
  const loading = document.createElement('p');
  loading.className = 'muted loading';
  loading.textContent = '正在打开…';
  body.replaceChildren(loading);
  body.scrollTop = 0;
  showModal(dlg);
  const origin = await apiOrigin();
  try {
    if (!origin) throw new Error('no api origin');
    const html = await invoke('http_get_text', { url: origin.origin + POLICY_PATH });
    const content = policyContent(html, document);
    if (ticket === opening) body.replaceChildren(...content);
  } catch {
    if (ticket === opening) offline(body, origin);
  }
}
