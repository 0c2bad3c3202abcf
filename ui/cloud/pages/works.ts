// The works browser of the current space: its state, the gestures on its rows, the row actions,
// the tablet pick mode with its bulk bar, and the tool bar.
import type { LibraryEntry } from '../../model';
import {
  confirmDelete,
  inputDialog,
  isTablet,
  notice,
  registerBackHandler,
  rowMenuFromKey,
  showRowMenu,
  type MenuItems,
} from '../../shell';
import * as api from '../endpoints';
import { CloudError, errorText } from '../errors';
import { currentUser, hasNickname } from '../session';
import { isDeleted } from '../spaces-model';
import type { Folder, Work } from '../types';
import {
  FILTER_ITEMS,
  actionBar,
  allPicked,
  bulkDeleteQuestion,
  bulkMoveStart,
  folderActions,
  listingKey,
  noPicks,
  pickAllLabel,
  pickCount,
  prunePicks,
  purgeQuestion,
  shownItems,
  workActions,
  type Action,
  type Filter,
  type Picks,
  type Sort,
  type View,
} from '../works-model';
import { chooseCloudLocation } from './cloud-location';
import { $, input } from './dom';
import { showCloudMsg } from './messages';
import { drawSpaceCard } from './space-card';
import { cloud, changeable } from './state';
import type { Tag } from '../flows-model';
import { drawCrumbs, drawRows } from './works-view';

export interface WorksDeps {
  refresh(): Promise<void>;
  openLocalDraft(dir: string): Promise<void>;
  /** Asks for a download of the work; `open` opens the draft afterwards. */
  requestDownload(work: Work, open: boolean): void;
  pickDraftsToUpload(): void;
  openTransfers(): void;
  linkedDraft(work: Work): LibraryEntry | undefined;
  tag(work: Work): Tag | null;
  /** The local link's version and whether the draft changed since, for a linked work. */
  localState(work: Work): { version: number; modified: boolean } | null;
}

const browse = {
  sort: 'time' as Sort,
  filter: 'all' as Filter,
  picking: false,
  picks: noPicks(),
  pickable: noPicks(),
  lastKey: '',
};

let deps: WorksDeps;

type Item = { kind: 'folder'; folder: Folder } | { kind: 'work'; work: Work };

const view = (): View => ({ bin: cloud.bin, folder: cloud.folder, search: input('cloud-search').value });

async function guarded(action: () => Promise<void>): Promise<void> {
  try {
    await action();
  } catch (err) {
    await notice('云空间', errorText(err));
  } finally {
    await deps.refresh();
  }
}

// ---- Drawing

function markChoices(): void {
  const main = $('cloud-works');
  for (const b of main.querySelectorAll<HTMLElement>('[data-ctab]')) {
    b.classList.toggle('on', (b.dataset.ctab === 'trash') === cloud.bin);
  }
  for (const b of main.querySelectorAll<HTMLElement>('#cloud-sort-menu [data-sort]')) {
    b.classList.toggle('on', b.dataset.sort === browse.sort);
  }
  for (const b of main.querySelectorAll<HTMLElement>('[data-filter]')) {
    b.classList.toggle('on', b.dataset.filter === browse.filter);
  }
  for (const th of main.querySelectorAll<HTMLElement>('th[data-sort]')) {
    th.classList.toggle('sel', th.dataset.sort === browse.sort);
  }
  $('cloud-filter-label').textContent = FILTER_ITEMS.find(([f]) => f === browse.filter)![1];
  const editable = !cloud.bin && changeable();
  $('cloud-upload').hidden = !editable;
  $('cloud-mkdir').hidden = !editable;
}

function pickableOf(shown: { folders: Folder[]; works: Work[] }): Picks {
  const can = changeable();
  return {
    folders: new Set(shown.folders.filter(() => folderActions(can).length > 0).map((f) => f.id)),
    works: new Set(shown.works.filter((w) => workActions(w, can).length > 0).map((w) => w.id)),
  };
}

function holds(p: Picks, row: HTMLElement): boolean {
  return row.dataset.folder ? p.folders.has(row.dataset.folder) : p.works.has(row.dataset.work ?? '');
}

function markRows(): void {
  for (const row of $('cloud-rows').querySelectorAll<HTMLElement>('tr')) {
    row.classList.toggle('picked', browse.picking && holds(browse.picks, row));
    row.classList.toggle('nopick', !holds(browse.pickable, row));
  }
}

function drawPicks(): void {
  browse.picks = prunePicks(browse.picks, browse.pickable);
  const picking = browse.picking;
  $('cloud-main').classList.toggle('picking', picking);
  $('cloud-pickbar').hidden = !picking;
  $('cloud-actbar').hidden = !picking;
  document.querySelector<HTMLElement>('.cloud-tools')!.hidden = picking;
  markRows();
  $('pick-count').textContent = `已选择 ${pickCount(browse.picks)} 个`;
  $('pick-all').textContent = pickAllLabel(browse.picks, browse.pickable);
  const bar = actionBar(browse.picks, cloud.bin, changeable());
  for (const b of $('cloud-actbar').querySelectorAll<HTMLButtonElement>('[data-pact]')) {
    const state = bar[b.dataset.pact as Action];
    b.hidden = !state.shown;
    b.disabled = !state.enabled;
  }
}

export function drawWorks(): void {
  const space = cloud.current;
  if (!space) {
    $('cloud-main').hidden = true;
    return;
  }
  $('cloud-main').hidden = !hasNickname(currentUser());
  drawSpaceCard();
  markChoices();
  const v = view();
  drawCrumbs(space, v, { ...deps, goTo });
  const shown = shownItems(space, v, browse.sort, browse.filter);
  // The rows added after the first frame are marked too.
  drawRows(space, shown, v, { ...deps, goTo }, markRows);
  browse.pickable = pickableOf(shown);
  const key = listingKey(space.id, v);
  if (key !== browse.lastKey) {
    browse.picking = false;
    browse.picks = noPicks();
  }
  browse.lastKey = key;
  drawPicks();
}

function goTo(folder: string | null): void {
  cloud.folder = folder;
  drawWorks();
}

function enterFolder(id: string): void {
  input('cloud-search').value = '';
  goTo(id);
}

// ---- Items and their actions

function itemOf(row: HTMLElement): Item | undefined {
  const space = cloud.current;
  if (!space) return undefined;
  if (row.dataset.folder) {
    const folder = space.folders.find((f) => f.id === row.dataset.folder);
    return folder && { kind: 'folder', folder };
  }
  const work = space.works.find((w) => w.id === row.dataset.work);
  return work && { kind: 'work', work };
}

function actionsOf(item: Item): MenuItems {
  return item.kind === 'folder' ? folderActions(changeable()) : workActions(item.work, changeable());
}

async function purge(works: readonly Work[]): Promise<void> {
  const sid = cloud.currentId!;
  const q = purgeQuestion(works);
  if (!(await confirmDelete(q.title, q.desc, '彻底删除'))) return;
  await guarded(async () => {
    for (const w of works) await api.purgeWork(sid, w.id);
  });
}

async function folderAction(action: string, f: Folder): Promise<void> {
  const sid = cloud.currentId!;
  if (action === 'rename') {
    const name = await inputDialog('重命名文件夹', f.name);
    if (name !== undefined && name !== f.name) await guarded(() => api.renameFolder(sid, f.id, name));
  } else if (action === 'move') {
    const choice = await chooseCloudLocation(
      { title: '已选 1 项，将其移动到', okLabel: '移动到此', start: f.parentId, moving: [f.id] },
      deps.refresh,
    );
    if (choice && choice.location !== f.parentId) await guarded(() => api.moveFolder(sid, f.id, choice.location));
  } else if (action === 'del') {
    if (await confirmDelete(`确认删除文件夹「${f.name}」？`, '只能删除空文件夹。')) {
      await guarded(() => api.deleteFolder(sid, f.id));
    }
  }
}

async function workAction(action: string, w: Work): Promise<void> {
  const sid = cloud.currentId!;
  switch (action) {
    case 'down':
      return deps.requestDownload(w, false);
    case 'restore':
      return guarded(() => api.restoreWork(sid, w.id));
    case 'purge':
      return purge([w]);
    case 'rename': {
      const name = await inputDialog('重命名作品', w.name);
      if (name !== undefined && name !== w.name) await guarded(() => api.renameWork(sid, w.id, name));
      return;
    }
    case 'move': {
      const choice = await chooseCloudLocation(
        { title: '已选 1 项，将其移动到', okLabel: '移动到此', start: w.folderId },
        deps.refresh,
      );
      if (choice && choice.location !== w.folderId) await guarded(() => api.moveWork(sid, w.id, choice.location));
      return;
    }
    case 'del': {
      const desc = '回收站中的作品会保留 30 天，照样占空间容量（可以在回收站里彻底删除）。本机已经下载的草稿不受影响。';
      if (await confirmDelete('确认移至回收站？', desc)) await guarded(() => api.binWork(sid, w.id));
    }
  }
}

function runAction(action: string, item: Item): void {
  const done = item.kind === 'folder' ? folderAction(action, item.folder) : workAction(action, item.work);
  done.catch((err) => console.warn('cloud action failed', err));
}

// ---- Pick mode

function setPicking(on: boolean, first?: Item): void {
  browse.picking = on;
  browse.picks = noPicks();
  if (on && first) togglePick(first, false);
  drawPicks();
}

function togglePick(item: Item, redraw = true): void {
  const set = item.kind === 'folder' ? browse.picks.folders : browse.picks.works;
  const id = item.kind === 'folder' ? item.folder.id : item.work.id;
  const pickable = item.kind === 'folder' ? browse.pickable.folders : browse.pickable.works;
  if (set.has(id)) set.delete(id);
  else if (pickable.has(id)) set.add(id);
  if (redraw) drawPicks();
}

function pickedItems(): { folders: Folder[]; works: Work[] } {
  const space = cloud.current;
  return {
    folders: space?.folders.filter((f) => browse.picks.folders.has(f.id)) ?? [],
    works: space?.works.filter((w) => browse.picks.works.has(w.id)) ?? [],
  };
}

async function bulkMove(folders: Folder[], works: Work[]): Promise<void> {
  const n = folders.length + works.length;
  const choice = await chooseCloudLocation(
    {
      title: `已选 ${n} 项，将其移动到`,
      okLabel: '移动到此',
      start: bulkMoveStart(folders, works),
      moving: folders.map((f) => f.id),
    },
    deps.refresh,
  );
  if (!choice) return;
  setPicking(false);
  const sid = cloud.currentId!;
  const to = choice.location;
  await guarded(async () => {
    for (const f of folders) if (f.parentId !== to) await api.moveFolder(sid, f.id, to);
    for (const w of works) if (w.folderId !== to) await api.moveWork(sid, w.id, to);
  });
}

async function bulkDelete(folders: Folder[], works: Work[]): Promise<void> {
  const q = bulkDeleteQuestion(folders, works);
  if (!(await confirmDelete(q.title, q.desc))) return;
  setPicking(false);
  const sid = cloud.currentId!;
  await guarded(async () => {
    for (const w of works) await api.binWork(sid, w.id);
    for (const f of folders) await api.deleteFolder(sid, f.id);
  });
}

async function bulkAction(action: Action): Promise<void> {
  const { folders, works } = pickedItems();
  if (folders.length + works.length === 0) return;
  const sid = cloud.currentId!;
  switch (action) {
    case 'rename':
      setPicking(false);
      return folders[0] ? folderAction('rename', folders[0]) : workAction('rename', works[0]!);
    case 'down':
      setPicking(false);
      for (const w of works) deps.requestDownload(w, false);
      return;
    case 'restore':
      setPicking(false);
      return guarded(async () => {
        for (const w of works) await api.restoreWork(sid, w.id);
      });
    case 'purge':
      setPicking(false);
      return purge(works);
    case 'move':
      return bulkMove(folders, works);
    case 'del':
      return bulkDelete(folders, works);
  }
}

// ---- Gestures

function rowOf(e: Event): HTMLElement | null {
  return e.target instanceof Element ? e.target.closest<HTMLElement>('tr[data-folder], tr[data-work]') : null;
}

function tabletTap(w: Work): void {
  if (cloud.bin || w.version === 0) return;
  const linked = deps.linkedDraft(w);
  if (!linked) return setPicking(true, { kind: 'work', work: w });
  const local = deps.localState(w);
  if (local && local.version < w.version && !local.modified) {
    showCloudMsg(`云端已经有第 ${w.version} 版，本地是第 ${local.version} 版：长按选中后点「下载」更新`);
  }
  void deps.openLocalDraft(linked.dir);
}

// The row the pointer went down on for the first click of a gesture. A double click counts only
// on that same row: the first click may have entered a folder, redrawing the rows under the pointer.
let pressedRow: HTMLElement | null = null;

function onMouseDown(e: MouseEvent): void {
  if (e.detail <= 1) pressedRow = rowOf(e);
}

function onClick(e: MouseEvent): void {
  if (!isTablet && e.detail > 1) return;
  const row = rowOf(e);
  const item = row && itemOf(row);
  if (!item) return;
  if (isTablet && browse.picking) return togglePick(item);
  if (item.kind === 'folder') return enterFolder(item.folder.id);
  if (isTablet) tabletTap(item.work);
}

function onDoubleClick(e: MouseEvent): void {
  if (isTablet) return;
  const row = rowOf(e);
  if (!row || row !== pressedRow) return;
  const item = itemOf(row);
  if (!item) return;
  if (item.kind === 'folder') return enterFolder(item.folder.id);
  if (!isDeleted(item.work) && item.work.version > 0) deps.requestDownload(item.work, true);
}

function onContextMenu(e: MouseEvent): void {
  const row = rowOf(e);
  const item = row && itemOf(row);
  if (!row || !item) return;
  if (!isTablet) return showRowMenu(e, row, actionsOf(item), (act) => runAction(act, item));
  e.preventDefault();
  if (browse.picking) togglePick(item);
  else if (actionsOf(item).length > 0) setPicking(true, item);
}

// Rows take the focus, so the keyboard reaches what the pointer does: Enter enters a folder, the
// menu key opens the row menu where it stands.
function onKey(e: KeyboardEvent): void {
  const row = e.target instanceof HTMLElement && e.target.matches('tr') ? e.target : null;
  const item = row && itemOf(row);
  if (!row || !item) return;
  if (e.key === 'Enter' && item.kind === 'folder') {
    e.preventDefault();
    enterFolder(item.folder.id);
  } else rowMenuFromKey(e, row);
}

// ---- Tool bar

async function makeFolder(): Promise<void> {
  const sid = cloud.currentId;
  if (!sid) return;
  const parent = cloud.folder;
  let failure: unknown = null;
  await inputDialog('新建文件夹', '', async (name) => {
    try {
      await api.createFolder(sid, name, parent);
      return undefined;
    } catch (err) {
      if (err instanceof CloudError && err.status !== 401) return err.message;
      failure = err;
      return undefined;
    }
  });
  await guarded(async () => {
    if (failure !== null) throw failure;
  });
}

function closeMenus(): void {
  $('cloud-sort-menu').hidden = true;
  $('cloud-filter-menu').hidden = true;
}

function toggleMenu(id: string, other: string): void {
  const menu = $(id);
  const open = menu.hidden;
  $(other).hidden = true;
  menu.hidden = !open;
}

function wireTools(): void {
  const root = $('cloud-works');
  for (const tab of root.querySelectorAll<HTMLElement>('[data-ctab]')) {
    tab.addEventListener('click', () => {
      cloud.bin = tab.dataset.ctab === 'trash';
      drawWorks();
    });
  }
  input('cloud-search').addEventListener('input', drawWorks);
  $('cloud-refresh').addEventListener('click', () => void deps.refresh());
  $('cloud-mkdir').addEventListener('click', () => void makeFolder());
  $('cloud-upload').addEventListener('click', () => deps.pickDraftsToUpload());
  $('btn-transfers').addEventListener('click', () => deps.openTransfers());
  $('cloud-sort-btn').addEventListener('click', () => toggleMenu('cloud-sort-menu', 'cloud-filter-menu'));
  $('cloud-filter-btn').addEventListener('click', () => toggleMenu('cloud-filter-menu', 'cloud-sort-menu'));
  document.addEventListener('click', (e) => {
    if (!(e.target instanceof Element && e.target.closest('#cloud-sort-btn, #cloud-filter-btn'))) closeMenus();
  });
  for (const b of root.querySelectorAll<HTMLElement>('[data-sort]')) {
    b.addEventListener('click', () => {
      browse.sort = b.dataset.sort as Sort;
      drawWorks();
    });
  }
  for (const b of root.querySelectorAll<HTMLElement>('#cloud-filter-menu [data-filter]')) {
    b.addEventListener('click', () => {
      browse.filter = b.dataset.filter as Filter;
      drawWorks();
    });
  }
}

function wirePickBar(): void {
  $('pick-done').addEventListener('click', () => setPicking(false));
  $('pick-all').addEventListener('click', () => {
    const all = allPicked(browse.picks, browse.pickable);
    browse.picks = all
      ? noPicks()
      : { folders: new Set(browse.pickable.folders), works: new Set(browse.pickable.works) };
    drawPicks();
  });
  for (const b of $('cloud-actbar').querySelectorAll<HTMLElement>('[data-pact]')) {
    b.addEventListener('click', () => {
      bulkAction(b.dataset.pact as Action).catch((err) => console.warn('cloud action failed', err));
    });
  }
  registerBackHandler(() => {
    if (!browse.picking) return false;
    setPicking(false);
    return true;
  });
}

export function wireWorks(d: WorksDeps): void {
  deps = d;
  const rows = $('cloud-rows');
  rows.addEventListener('mousedown', onMouseDown);
  rows.addEventListener('click', onClick);
  rows.addEventListener('dblclick', onDoubleClick);
  rows.addEventListener('contextmenu', onContextMenu);
  rows.addEventListener('keydown', onKey);
  wireTools();
  wirePickBar();
}

/** Shows the recycle bin of the current space (the space-full dialog's way there). */
export function showBin(): void {
  cloud.bin = true;
  drawWorks();
}
