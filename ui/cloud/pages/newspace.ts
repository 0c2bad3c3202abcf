// Creating a public space within the tier's allowance.
import { notice } from '../../shell';
import { errorText } from '../errors';
import * as api from '../endpoints';
import { cloudSize } from '../format';
import { MSG_NEW_NAME, NAME_MAX } from '../spaces-model';
import { $, button, el, input, isPlainEnter, setErr } from './dom';
import { cloud, publicAllowance, selectSpace } from './state';

let showCloudView: () => Promise<void> = async () => {};

const dialog = () => $('dlg-newspace') as HTMLDialogElement;

export async function openNewSpace(): Promise<void> {
  const { count, max } = publicAllowance();
  if (count >= max) {
    await notice(
      '公共空间数量已满',
      `当前档位最多可拥有 ${max} 个公共空间，已有 ${count} 个。需要增加名额请联系站长。`,
    );
    return;
  }
  const plan = cloud.plan;
  const rows: Array<[string, string]> = [
    ['你的档位', plan?.name || '普通'],
    ['每个空间容量', typeof plan?.quota === 'number' ? cloudSize(plan.quota) : '–'],
    ['最多成员', typeof plan?.maxMembers === 'number' ? `${plan.maxMembers} 人（含你自己）` : '–'],
    ['公共空间数量', `已拥有 ${count} / 最多 ${max} 个`],
  ];
  $('newsp-plan').replaceChildren(...rows.flatMap(([k, v]) => [el('dt', '', k), el('dd', '', v)]));
  input('newsp-name').value = '';
  setErr('newsp-err', '');
  button('newsp-go').disabled = false;
  if (!dialog().open) dialog().showModal();
  input('newsp-name').focus();
}

async function create(): Promise<void> {
  const go = button('newsp-go');
  if (go.disabled) return;
  const name = input('newsp-name').value.trim();
  const n = [...name].length;
  if (n === 0 || n > NAME_MAX) return setErr('newsp-err', MSG_NEW_NAME);
  go.disabled = true;
  try {
    const space = await api.createSpace(name);
    dialog().close();
    selectSpace(space.id);
    await showCloudView();
  } catch (err) {
    setErr('newsp-err', errorText(err));
  } finally {
    go.disabled = false;
  }
}

export function wireNewSpace(show: () => Promise<void>): void {
  showCloudView = show;
  button('newsp-go').addEventListener('click', () => void create());
  input('newsp-name').addEventListener('keydown', (e) => {
    if (!isPlainEnter(e)) return;
    e.preventDefault();
    void create();
  });
}
