import { invoke } from '../host';
import { ICP_FILING_NUMBER, ICP_QUERY_PAGE } from '../shell/config';
import { notice } from '../shell/confirm';
import { dialogById } from '../shell/dialogs';
import { openPolicy } from '../shell/policy';

async function openIcpQuery(): Promise<void> {
  try {
    await invoke('open_icp_query');
  } catch {
    const text = `未能打开系统浏览器，请在浏览器中访问 ${ICP_QUERY_PAGE} 查询。`;
    await notice('备案查询', text);
  }
}

/** The side bar's legal block and the consent dialog's policy link. */
export function wireLegal(): void {
  document.getElementById('icp-number')!.textContent = ICP_FILING_NUMBER;
  const policy = (e: Event) => {
    e.preventDefault();
    void openPolicy();
  };
  document.getElementById('privacy-link')!.addEventListener('click', policy);
  document.getElementById('btn-privacy')!.addEventListener('click', policy);
  document.getElementById('icp-query')!.addEventListener('click', (e) => {
    // Never navigate the webview away from the application.
    e.preventDefault();
    void openIcpQuery();
  });
  document.getElementById('policy-close')!.addEventListener('click', () => {
    dialogById('dlg-policy').close();
  });
}
