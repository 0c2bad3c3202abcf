// Where transfers start: "上传云空间" on a local draft, "上传" on the cloud page with its pick
// dialog, and the download of a cloud work. Each flow asks what it must, then queues one task.
import { loadLibraryEntries, type LibraryEntry } from '../../model';
import { confirmDelete, confirmDialog, notice, showModal, dialogById } from '../../shell';
import * as api from '../endpoints';
import { errorText } from '../errors';
import { downloadStart, pickHint, sameNamedWork, spaceRefusal, uploadTarget, type SpaceView } from '../flows-model';
import { currentUser, hasNickname } from '../session';
import { isDeleted } from '../spaces-model';
import { locallyModified, writeLink } from '../transfer/link';
import { transferQueue } from '../transfer/queue';
import type { TransferTask } from '../transfer/types';
import type { CurrentSpace, SpaceSummary, Work } from '../types';
import { chooseCloudLocation } from './cloud-location';
import { $, el } from './dom';
import { showCloudMsg } from './messages';
import { cloud, folderPath } from './state';

export interface FlowContext {
  refresh(): Promise<void>;
  switchToSpace(id: string): Promise<void>;
  openLogin(): void;
  openLocalDraft(dir: string): Promise<void>;
  openTransfers(tab?: 'up' | 'down'): void;
  redrawWorks(): void;
}

let ctx: FlowContext;

export function wireFlows(c: FlowContext): void {
  ctx = c;
  $('pick-ok').addEventListener('click', queuePicked);
}

const UPLOAD_TITLE = '上传云空间';

export function spaceView(space: CurrentSpace): SpaceView {
  return { id: space.id, name: space.name, works: space.works, folderPath };
}

/** The local draft linked to the work, the newest first, from the cloud page's copy of the list. */
export function linkedDraftOf(workId: string): LibraryEntry | undefined {
  return cloud.drafts.find((d) => d.cloud?.workId === workId);
}

function errorDialogOpen(): boolean {
  return (document.getElementById('dlg-confirm') as HTMLDialogElement | null)?.open === true;
}

async function refuse(text: string): Promise<false> {
  await notice(UPLOAD_TITLE, text);
  return false;
}

/** Asks which space when there are several; the chosen id, or nothing. */
async function askSpace(name: string, candidates: readonly SpaceSummary[]): Promise<string | undefined> {
  const buttons = [...candidates.map((s) => [s.name, s.id] as const), ['取消', ''] as const];
  return (await confirmDialog('上传到哪个空间？', `「${name}」`, buttons)) || undefined;
}

/** Makes the space current and loads it; nothing when that failed (the user has been told). */
async function loadTarget(id: string): Promise<CurrentSpace | null> {
  try {
    await ctx.switchToSpace(id);
  } catch (err) {
    await refuse(errorText(err));
    return null;
  }
  return cloud.current;
}

/** The question when the chosen folder already holds the linked work; true to go on. */
async function overLinkedWork(entry: LibraryEntry, work: Work, folder: string | null, path: string): Promise<boolean> {
  if (work.folderId === folder) {
    const fresh = locallyModified(entry) ? '' : '本地没有新的修改，';
    return confirmDelete(
      `「${path}」里已有「${work.name}」`,
      `${fresh}是否覆盖云端的版本？云端只保留最新一版。`,
      '覆盖',
    );
  }
  try {
    await api.moveWork(cloud.currentId!, work.id, folder);
    return true;
  } catch (err) {
    return refuse(`没能转移到「${path}」：${errorText(err)}`);
  }
}

/** Unlinks a draft whose work is elsewhere and asks about a same-named work; true to go on. */
async function overNamedWork(entry: LibraryEntry, space: CurrentSpace, folder: string | null, path: string) {
  if (entry.cloud) await writeLink(entry.dir, null);
  const name = entry.summary.name;
  const same = sameNamedWork(space.works, folder, name);
  if (!same) return true;
  const answer = await confirmDialog(
    `「${path}」里已有「${name}」`,
    '覆盖：作为它的新版本上传（云端只保留最新一版）\n保留两者：另外新建一个同名作品',
    [
      ['覆盖', 'over'],
      ['保留两者', 'both'],
      ['取消', 'cancel'],
    ],
  );
  if (answer === 'over') {
    const link = { spaceId: space.id, workId: same.id, version: same.version, syncedAt: 0, folderId: same.folderId };
    await writeLink(entry.dir, link);
  }
  return answer === 'over' || answer === 'both';
}

/** Uploads a local draft from the home page; true when a task was queued. */
export async function uploadFromHome(dir: string, name: string, onEnd: () => void): Promise<boolean> {
  if (!hasNickname(currentUser())) {
    ctx.openLogin();
    return false;
  }
  const entry = (await loadLibraryEntries()).find((d) => d.dir === dir && !d.trash);
  if (!entry) return false;
  if (cloud.spaces.length === 0) await ctx.refresh();
  const link = entry.cloud;
  const busy = link ? transferQueue.busy(link.workId) : false;
  const target = uploadTarget(name, link, busy, cloud.spaces, cloud.currentId);
  if (target.kind === 'refuse') return refuse(target.text);
  const id = target.kind === 'space' ? target.id : await askSpace(name, target.candidates);
  if (!id) return false;
  const space = await loadTarget(id);
  if (!space) return false;
  const refusal = spaceRefusal(space);
  if (refusal) return refuse(refusal);
  const linked =
    link?.spaceId === space.id ? space.works.find((w) => w.id === link.workId && !isDeleted(w)) : undefined;
  const choice = await chooseCloudLocation(
    { title: '已选 1 项，将其上传到', okLabel: '上传到此', start: linked ? linked.folderId : cloud.folder },
    ctx.refresh,
  );
  if (!choice) return false;
  const folder = choice.location;
  const path = folderPath(folder, true);
  const goOn = linked
    ? await overLinkedWork(entry, linked, folder, path)
    : await overNamedWork(entry, space, folder, path);
  if (!goOn) return false;
  transferQueue.enqueueUpload(dir, name, space.id, folder, (task) => {
    // Judged when the task ends: a question it raised (the space-full one) is open just then.
    const quiet = errorDialogOpen();
    void ctx.refresh().finally(() => {
      onEnd();
      if (task.state === 'error' && !quiet) {
        void notice('上传失败', `「${name}」\n${task.error || '上传未完成，请查看传输列表。'}`);
      }
    });
  });
  ctx.openTransfers('up');
  return true;
}

// ---- The cloud page's "上传"

let pickEntries: LibraryEntry[] = [];

export async function pickDraftsToUpload(): Promise<void> {
  const space = cloud.current;
  if (!space) return;
  pickEntries = (await loadLibraryEntries()).filter((d) => !d.trash);
  if (pickEntries.length === 0) {
    showCloudMsg('还没有本地草稿。');
    return;
  }
  $('pick-desc').textContent =
    `上传到「${folderPath(cloud.folder, true)}」。已经关联云端作品的草稿，会作为那个作品的新版本上传（不管它在哪个空间、哪个文件夹）。`;
  const view = spaceView(space);
  $('pick-list').replaceChildren(
    ...pickEntries.map((d, i) => {
      const row = el('label', 'pick-row');
      const box = el('input');
      box.type = 'checkbox';
      box.dataset.i = String(i);
      const text = el('span', 'pick-text');
      const hint = pickHint(d.cloud, locallyModified(d), view, cloud.spaces);
      text.append(el('span', 'pick-name', d.summary.name), el('span', 'pick-hint muted', hint));
      row.append(box, text);
      return row;
    }),
  );
  showModal(dialogById('dlg-pick-draft'));
}

function queuePicked(): void {
  const sid = cloud.currentId;
  const ticked = [...$('pick-list').querySelectorAll<HTMLInputElement>('input[type=checkbox]:checked')];
  dialogById('dlg-pick-draft').close();
  if (!sid) return;
  const folder = cloud.folder;
  let n = 0;
  for (const box of ticked) {
    const d = pickEntries[Number(box.dataset.i)];
    if (!d) continue;
    transferQueue.enqueueUpload(d.dir, d.summary.name, sid, folder, () => void ctx.refresh());
    n++;
  }
  if (n === 0) return;
  showCloudMsg(`${n} 个草稿已加入上传`);
  ctx.openTransfers('up');
}

// ---- Downloads

export async function requestDownload(work: Work, open: boolean): Promise<void> {
  const local = linkedDraftOf(work.id);
  const start = downloadStart(
    work,
    transferQueue.busy(work.id),
    local ? { link: local.cloud, modified: locallyModified(local) } : null,
    open,
  );
  if (start.kind === 'busy') return showCloudMsg(start.text);
  if (start.kind === 'open') return ctx.openLocalDraft(local!.dir);
  if (start.kind === 'ask') {
    const ok = await confirmDelete(
      '本地有还没上传的修改',
      `下载云端第 ${work.version} 版会把本地草稿「${local!.summary.name}」的修改覆盖掉。\n要保留的话先取消，在本地草稿里「复制」一份，或者先上传。`,
      '覆盖本地修改',
    );
    if (!ok) return;
  }
  const sid = cloud.currentId;
  if (!sid) return;
  transferQueue.enqueueDownload(sid, work, (task: TransferTask) => {
    void ctx.refresh().finally(() => {
      if (open && task.state === 'done' && task.dir) void ctx.openLocalDraft(task.dir);
    });
  });
  showCloudMsg(`「${work.name}」已加入下载`);
  ctx.redrawWorks();
}
