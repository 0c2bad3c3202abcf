// The account dialog (nickname change), signing out and deleting the account.
import { confirmDelete, confirmDialog, notice } from '../../shell';
import { errorText } from '../errors';
import * as api from '../endpoints';
import { checkNickname } from '../login-model';
import { currentUser, setAuth, setUser } from '../session';
import { deletionLines } from '../spaces-model';
import { $, button, input, isPlainEnter, setErr } from './dom';
import { showCloudMsg } from './messages';

const dialog = () => $('dlg-account') as HTMLDialogElement;

export function openAccount(): void {
  const user = currentUser();
  if (!user) return;
  const field = input('acct-nick');
  field.value = user.nickname ?? '';
  $('acct-info').textContent = `手机号 ${user.phone ?? ''} · ${user.plan?.name || '普通'}`;
  setErr('acct-err', '');
  if (!dialog().open) dialog().showModal();
  field.select();
}

async function save(): Promise<void> {
  const checked = checkNickname(input('acct-nick').value);
  if ('error' in checked) return setErr('acct-err', checked.error);
  const user = currentUser();
  if (user && checked.nickname !== user.nickname) {
    const b = button('acct-save');
    b.disabled = true;
    try {
      await setUser(await api.setNickname(checked.nickname));
    } catch (err) {
      setErr('acct-err', errorText(err));
      return;
    } finally {
      b.disabled = false;
    }
  }
  dialog().close();
}

export async function logOut(): Promise<void> {
  if (!currentUser()) return;
  await api.logout().catch(() => undefined);
  await setAuth(null);
}

export async function confirmLogout(): Promise<void> {
  if (await confirmDelete('退出云空间登录？', '本地草稿不受影响。', '退出登录')) await logOut();
}

export async function deleteAccountFlow(): Promise<void> {
  let preview;
  try {
    preview = await api.deletionPreview();
  } catch (err) {
    return notice('注销账号', errorText(err));
  }
  const answer = await confirmDialog('注销账号？', deletionLines(preview).join('\n'), [
    ['取消', 'cancel'],
    ['注销', 'delete'],
  ]);
  if (answer !== 'delete') return;
  try {
    await api.deleteAccount();
  } catch (err) {
    return notice('注销账号', errorText(err));
  }
  await setAuth(null);
  showCloudMsg('账号已注销。');
}

export function wireAccount(): void {
  button('acct-save').addEventListener('click', () => void save());
  input('acct-nick').addEventListener('keydown', (e) => {
    if (!isPlainEnter(e)) return;
    e.preventDefault();
    void save();
  });
  button('acct-logout').addEventListener('click', () => {
    dialog().close();
    void confirmLogout();
  });
  button('acct-delete').addEventListener('click', () => {
    dialog().close();
    void deleteAccountFlow();
  });
}
