// The local drafts library: its state, refresh, and the actions of its rows and tools.
import { createDraft, loadDraftEntry, newId } from '../model';
import type { DraftEntry, LibraryEntry } from '../model';
import type { CloudAnnotation, OpenDraft, UploadHandler } from '../shell/boot';
import { confirmDelete } from '../shell/confirm';
import { chooseLocation } from '../shell/folderdlg';
import { inputDialog } from '../shell/inputdlg';
import {
  MKDIR_CLASH,
  draftsInSubtree,
  emptyIndex,
  folderOf,
  isExpired,
  newDraftName,
  removeFolder,
  setFolder,
  siblingClash,
  type FolderIndex,
} from './library-model';
import * as ops from './library-ops';
import { inlineRename } from './library-rename';
import { drawLibrary, type LibraryState } from './library-view';
import { subtreeIds, type Location } from '../shell/locations';
import { rowMenuFromKey, showRowMenu, type MenuItems } from '../shell/rowmenu';

const state: LibraryState = {
  drafts: [],
  deleted: [],
  index: emptyIndex(),
  current: null,
  trashView: false,
  search: '',
};

let openDraft: OpenDraft = async () => {};
let uploadDraft: UploadHandler | null = null;

let cloudAnnotation: CloudAnnotation | undefined;

/** The cloud pages describe a linked draft's cloud side in its row; until then the rows say nothing. */
export function setCloudAnnotation(fn: CloudAnnotation): void {
  cloudAnnotation = fn;
}

/** Draws the table again from what is known, without reading the disk. */
export function redrawLibrary(): void {
  draw();
}

/** The cloud pages hand over their upload flow here; until then the menu offers no upload. */
export function setUploadHandler(fn: UploadHandler): void {
  uploadDraft = fn;
}

const known = (): LibraryEntry[] => [...state.drafts, ...state.deleted];

function draw(): void {
  // A redraw would take away a name being typed; the rename refreshes when it ends anyway.
  if (document.querySelector('input.rename:not([data-done])')) return;
  drawLibrary(state, { goTo, cloudAnnotation });
  // Announced for whoever waits for the table (the benchmark measures up to it).
  document.dispatchEvent(new CustomEvent('library-drawn'));
}

function goTo(folder: string | null): void {
  state.trashView = false;
  state.current = folder;
  draw();
}

/** Reloads everything from disk, removes expired deleted drafts, and draws. */
export async function refreshLibrary(now = Date.now()): Promise<void> {
  const [lists, index] = await Promise.all([ops.listAll(), ops.loadFolderIndex()]);
  const deleted: LibraryEntry[] = [];
  for (const entry of lists.deleted) {
    if (!isExpired(entry, now)) {
      deleted.push(entry);
      continue;
    }
    // A failed removal stays for the next refresh.
    await ops.removeForGood(entry).catch(() => deleted.push(entry));
  }
  Object.assign(state, { drafts: lists.drafts, deleted, index });
  if (state.current !== null && !index.folders.some((f) => f.id === state.current)) state.current = null;
  draw();
}

/** Re-lists the drafts and returns the one stored in `dir`, read whole. */
export async function findLocalDraft(dir: string): Promise<DraftEntry | undefined> {
  const { drafts } = await ops.listAll();
  const found = drafts.find((d) => d.dir === dir);
  return found ? loadDraftEntry(found) : undefined;
}

async function saveIndex(index: FolderIndex, prune: boolean): Promise<void> {
  state.index = prune ? await ops.savePruned(index, known()) : (await ops.saveFolderIndex(index), index);
}

/** Creates a folder under `parent`; answers the clash error instead when a sibling has the name. */
async function makeFolder(name: string, parent: Location): Promise<string | undefined> {
  if (siblingClash(state.index, parent, name)) return MKDIR_CLASH;
  const folder = { id: newId(), name, parentId: parent, createdAt: Date.now() };
  await saveIndex({ ...state.index, folders: [...state.index.folders, folder] }, true);
  return undefined;
}

/** The move chooser of the library; other pages use it too. */
export function chooseLibraryLocation(
  initial: Location,
  ban?: ReadonlySet<string>,
): Promise<{ location: Location } | undefined> {
  return chooseLocation({
    title: '已选 1 项，将其移动到',
    okLabel: '移动到此',
    root: ['本地草稿'],
    folders: () => state.index.folders,
    initial,
    ban,
    recentKey: 'kvcut.recent.local',
    prompt: inputDialog,
    mkdir: makeFolder,
  });
}

function rowName(row: HTMLElement): HTMLElement {
  return row.querySelector<HTMLElement>('.row-name') ?? row;
}

async function draftAction(action: string, entry: LibraryEntry, row: HTMLElement): Promise<void> {
  const folder = folderOf(state.index, entry.dir);
  switch (action) {
    case 'rename':
      return inlineRename(rowName(row), entry.summary.name, (name) => {
        const rename = async (): Promise<void> => {
          if (name !== null) await ops.renameDraft(await loadDraftEntry(entry), name);
        };
        run(rename().then(() => refreshLibrary()));
      });
    case 'dup': {
      const dir = await ops.copyDraft(await loadDraftEntry(entry), `${entry.summary.name} 副本`);
      if (folder !== null) {
        Object.assign(state, await ops.listAll());
        await saveIndex(setFolder(state.index, dir, folder), true);
      }
      return refreshLibrary();
    }
    case 'move': {
      const choice = await chooseLibraryLocation(folder);
      if (!choice || choice.location === folder) return;
      await saveIndex(setFolder(state.index, entry.dir, choice.location), true);
      return refreshLibrary();
    }
    case 'upload': {
      uploadDraft?.(entry, () => void refreshLibrary());
      return draw();
    }
    case 'del':
      if (!(await confirmDelete('确认移至最近删除？', '最近删除中的文件会保留 30 天'))) return;
      await ops.moveToDeleted(entry, folder);
      return refreshLibrary();
  }
}

async function trashAction(action: string, entry: LibraryEntry): Promise<void> {
  if (action === 'restore') {
    const was = entry.trash?.folderId ?? null;
    const back = was !== null && state.index.folders.some((f) => f.id === was) ? was : null;
    const index = setFolder(state.index, entry.dir, back);
    await ops.restoreDraft(entry);
    await saveIndex(index, false);
    return refreshLibrary();
  }
  if (action === 'del') {
    if (!(await confirmDelete('确认彻底删除？', '彻底删除后不能恢复（素材文件不会动）。'))) return;
    await ops.removeForGood(entry);
    state.deleted = state.deleted.filter((e) => e !== entry);
    await saveIndex(state.index, true);
    return refreshLibrary();
  }
}

async function folderAction(action: string, id: string, row: HTMLElement): Promise<void> {
  const f = state.index.folders.find((x) => x.id === id);
  if (!f) return;
  if (action === 'rename') {
    return inlineRename(rowName(row), f.name, (name) => {
      const apply = async (): Promise<void> => {
        if (name !== null && !siblingClash(state.index, f.parentId, name, f.id)) {
          const folders = state.index.folders.map((x) => (x.id === id ? { ...x, name } : x));
          await saveIndex({ ...state.index, folders }, true);
        }
      };
      run(apply().then(() => refreshLibrary()));
    });
  }
  if (action === 'move') {
    const choice = await chooseLibraryLocation(f.parentId, subtreeIds(state.index.folders, id));
    if (!choice || choice.location === f.parentId) return;
    const folders = state.index.folders.map((x) => (x.id === id ? { ...x, parentId: choice.location } : x));
    await saveIndex({ ...state.index, folders }, true);
    return refreshLibrary();
  }
  if (action === 'del') {
    const n = draftsInSubtree(state.index, id, state.drafts).length;
    const desc = n !== 0 ? `里面的 ${n} 个草稿不会删除，移到上一级。` : '文件夹是空的。';
    if (!(await confirmDelete(`确认删除文件夹「${f.name}」？`, desc))) return;
    await saveIndex(removeFolder(state.index, id), true);
    return refreshLibrary();
  }
}

function draftMenu(): MenuItems {
  const items: [string, string][] = [
    ['dup', '复制'],
    ['rename', '重命名'],
    ['move', '移动到'],
  ];
  if (uploadDraft) items.push(['upload', '上传云空间']);
  items.push(['del', '删除']);
  return items;
}

const TRASH_MENU: MenuItems = [
  ['restore', '恢复'],
  ['del', '彻底删除'],
];
const FOLDER_MENU: MenuItems = [
  ['rename', '重命名'],
  ['move', '移动到'],
  ['del', '删除'],
];

function entryOf(row: HTMLElement): LibraryEntry | undefined {
  const list = state.trashView ? state.deleted : state.drafts;
  return list.find((e) => e.dir === row.dataset.dir);
}

// A failed host command stops the action; the view stays as it was until the next refresh.
function run(task: Promise<void>): void {
  task.catch((err) => console.warn('library action failed', err));
}

function onContextMenu(e: MouseEvent): void {
  const row = e.target instanceof Element ? e.target.closest<HTMLElement>('tr') : null;
  if (!row) return;
  if (row.dataset.lfolder) {
    const id = row.dataset.lfolder;
    return showRowMenu(e, row, FOLDER_MENU, (act) => run(folderAction(act, id, row)));
  }
  const entry = row.dataset.dir ? entryOf(row) : undefined;
  if (!entry) return showRowMenu(e, row, [], () => undefined);
  const trashed = state.trashView;
  showRowMenu(e, row, trashed ? TRASH_MENU : draftMenu(), (act) =>
    run(trashed ? trashAction(act, entry) : draftAction(act, entry, row)),
  );
}

function activateRow(row: HTMLElement): void {
  if (row.dataset.lfolder) {
    state.search = '';
    (document.getElementById('home-search') as HTMLInputElement).value = '';
    return goTo(row.dataset.lfolder);
  }
  if (state.trashView) return;
  const entry = entryOf(row);
  if (entry) run(loadDraftEntry(entry).then(openDraft));
}

function onRowClick(e: MouseEvent): void {
  if (e.target instanceof Element && e.target.closest('input.rename')) return;
  const row = e.target instanceof Element ? e.target.closest<HTMLElement>('tr[data-dir], tr[data-lfolder]') : null;
  if (row) activateRow(row);
}

function onRowKey(e: KeyboardEvent): void {
  const row = e.target instanceof HTMLElement && e.target.matches('tr') ? e.target : null;
  if (!row) return;
  if (e.key === 'Enter') {
    e.preventDefault();
    activateRow(row);
  } else rowMenuFromKey(e, row);
}

async function newDraft(): Promise<void> {
  const name = newDraftName(
    Date.now(),
    state.drafts.map((d) => d.summary.name),
  );
  const created = await createDraft(name);
  if (state.current !== null) await saveIndex(setFolder(state.index, created.dir, state.current), false);
  const entry: DraftEntry = { ...created, cloud: null, trash: null };
  await openDraft(entry);
}

async function newFolder(): Promise<void> {
  const parent = state.current;
  await inputDialog('新建文件夹', '', (name) => makeFolder(name, parent));
  await refreshLibrary();
}

export function wireLibrary(open: OpenDraft): void {
  openDraft = open;
  const rows = document.getElementById('draft-rows')!;
  rows.addEventListener('click', onRowClick);
  rows.addEventListener('keydown', onRowKey);
  rows.addEventListener('contextmenu', onContextMenu);
  const search = document.getElementById('home-search') as HTMLInputElement;
  search.addEventListener('input', () => {
    state.search = search.value;
    draw();
  });
  document.getElementById('home-trash')!.addEventListener('click', () => {
    state.trashView = !state.trashView;
    state.search = search.value = '';
    draw();
  });
  document.getElementById('home-mkdir')!.addEventListener('click', () => run(newFolder()));
  document.getElementById('btn-new')!.addEventListener('click', () => run(newDraft()));
}
