// The spaces under "云空间": one button per space, then "加入空间" and, within the allowance,
// "新建公共空间".
import { confirmDelete, currentView, notice } from '../../shell';
import { errorText } from '../errors';
import * as api from '../endpoints';
import { hasNickname } from '../session';
import { isDeleted, isPrivate } from '../spaces-model';
import type { SpaceSummary } from '../types';
import { $, ICON, el, iconNode } from './dom';
import { cloud, publicAllowance, selectSpace } from './state';

export interface SpacesListActions {
  showCloudView(): Promise<void>;
  openJoin(): void;
  openNewSpace(): void;
}

function spaceButton(s: SpaceSummary, act: SpacesListActions): HTMLButtonElement {
  const gone = isDeleted(s);
  const b = el('button', 'nav-space');
  b.type = 'button';
  b.dataset.space = s.id;
  b.append(iconNode(isPrivate(s) ? ICON.lock : ICON.people), el('span', '', gone ? `${s.name}（回收站）` : s.name));
  b.title = gone ? '在回收站里，点一下可以恢复' : isPrivate(s) ? '私人空间，只有自己' : '公共空间';
  b.classList.toggle('gone', gone);
  b.classList.toggle('on', !gone && s.id === cloud.currentId && currentView() === 'cloud');
  b.addEventListener('click', () => void (gone ? offerRestore(s, act) : choose(s, act)));
  return b;
}

async function choose(s: SpaceSummary, act: SpacesListActions): Promise<void> {
  selectSpace(s.id);
  await act.showCloudView();
}

async function offerRestore(s: SpaceSummary, act: SpacesListActions): Promise<void> {
  const ok = await confirmDelete(
    `恢复「${s.name}」？`,
    '恢复会占用一个公共空间名额，数量不能超过当前档位上限。邀请码已经作废，要拉人得重新生成。',
    '恢复',
  );
  if (ok) {
    try {
      await api.restoreSpace(s.id);
      selectSpace(s.id);
    } catch (err) {
      await notice('恢复空间', errorText(err));
    }
  }
  await act.showCloudView();
}

function actionButton(label: string, action: string, onClick: () => void): HTMLButtonElement {
  const b = el('button', 'nav-space act');
  b.type = 'button';
  b.dataset.action = action;
  b.append(iconNode(ICON.plus), el('span', '', label));
  b.addEventListener('click', onClick);
  return b;
}

export function renderSpaces(act: SpacesListActions): void {
  const box = $('nav-spaces');
  if (!hasNickname()) {
    box.replaceChildren();
    box.hidden = true;
    return;
  }
  const items: Node[] = cloud.spaces.map((s) => spaceButton(s, act));
  items.push(actionButton('加入空间', 'join', act.openJoin));
  const { count, max } = publicAllowance();
  if (count < max) items.push(actionButton('新建公共空间', 'new', act.openNewSpace));
  box.replaceChildren(...items);
  box.hidden = false;
}
