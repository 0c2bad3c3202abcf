// Drawing the library table, its crumbs and its empty states from the library state.
import { draftDuration, formatClock, formatSize, usedSize } from '../model';
import type { DraftEntry } from '../model';
import {
  daysLeft,
  deletedAt,
  draftsInSubtree,
  folderOf,
  formatRowTime,
  locationLine,
  matches,
  shownRows,
  updatedAt,
  type Folder,
  type FolderIndex,
} from './library-model';
import { folderChain } from '../shell/locations';
import { showDraftThumb } from '../shell/thumbs';

export interface LibraryState {
  drafts: DraftEntry[];
  deleted: DraftEntry[];
  index: FolderIndex;
  current: string | null;
  trashView: boolean;
  search: string;
}

export interface ViewHooks {
  /** A crumb link: leave "最近删除" and go to the folder (null: top level). */
  goTo(folder: string | null): void;
  /** The cloud column's annotation of a linked draft; filled by the cloud pages. */
  cloudAnnotation?(entry: DraftEntry): Node | null;
}

const FOLDER_SVG =
  '<svg class="row-folder" viewBox="0 0 40 32" aria-hidden="true"><path d="M3 6.5A2.5 2.5 0 0 1 5.5 4h9.2l3.3 3.4h16.5A2.5 2.5 0 0 1 37 9.9v16.6a2.5 2.5 0 0 1-2.5 2.5h-29A2.5 2.5 0 0 1 3 26.5z"/></svg>';

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls = '', text = ''): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text) e.textContent = text;
  return e;
}

function cells(row: HTMLTableRowElement, ...contents: (Node | string)[]): void {
  const classes = ['c-thumb', 'c-name', 'c-size', 'c-dur', 'c-type', 'c-time'];
  contents.forEach((c, i) => {
    const td = el('td', classes[i]);
    td.append(c);
    row.appendChild(td);
  });
}

function nameCell(name: string, extra: (Node | null)[] = []): HTMLElement {
  const box = el('div', 'name-box');
  const line = el('div', 'name-line');
  line.appendChild(el('span', 'row-name', name));
  for (const node of extra) if (node) line.appendChild(node);
  box.appendChild(line);
  return box;
}

function folderRow(state: LibraryState, f: Folder, now: number): HTMLTableRowElement {
  const inside = draftsInSubtree(state.index, f.id, state.drafts);
  const time = Math.max(f.createdAt, ...inside.map(updatedAt));
  const row = el('tr', 'folder-row');
  row.dataset.lfolder = f.id;
  row.tabIndex = 0;
  const thumb = el('div', 'thumb folder');
  thumb.innerHTML = FOLDER_SVG;
  const name = nameCell(f.name, [el('span', 'muted count', `${inside.length} 个草稿`)]);
  if (state.search.trim() !== '' && f.parentId !== null) {
    name.appendChild(el('div', 'loc-line muted', locationLine(state.index, f.parentId)));
  }
  cells(row, thumb, name, '–', '–', '文件夹', formatRowTime(time, now));
  return row;
}

function draftRow(state: LibraryState, e: DraftEntry, now: number, hooks: ViewHooks): HTMLTableRowElement {
  const row = el('tr', 'draft-row');
  row.dataset.dir = e.dir;
  row.tabIndex = 0;
  const name = nameCell(e.draft.name, [e.cloud ? (hooks.cloudAnnotation?.(e) ?? null) : null]);
  const folder = folderOf(state.index, e.dir);
  if (state.search.trim() !== '' && folder !== null) {
    name.appendChild(el('div', 'loc-line muted', locationLine(state.index, folder)));
  }
  cells(
    row,
    el('div', 'thumb'),
    name,
    formatSize(usedSize(e.draft)),
    formatClock(draftDuration(e.draft)),
    '草稿',
    formatRowTime(updatedAt(e), now),
  );
  return row;
}

function trashRow(e: DraftEntry, now: number): HTMLTableRowElement {
  const row = el('tr', 'draft-row trashed');
  row.dataset.dir = e.dir;
  row.tabIndex = 0;
  cells(
    row,
    el('div', 'thumb'),
    nameCell(e.draft.name),
    formatSize(usedSize(e.draft)),
    formatClock(draftDuration(e.draft)),
    '草稿',
    `${daysLeft(deletedAt(e), now)} 天后清除`,
  );
  return row;
}

function messageRow(text: string): HTMLTableRowElement {
  const row = el('tr', 'msg-row');
  const td = el('td', 'msg', text);
  td.colSpan = 6;
  row.appendChild(td);
  return row;
}

function crumbLink(text: string, onClick: () => void): HTMLAnchorElement {
  const a = el('a', 'crumb-link', text);
  a.tabIndex = 0;
  a.addEventListener('click', onClick);
  a.addEventListener('keydown', (e) => e.key === 'Enter' && onClick());
  return a;
}

function drawCrumbs(state: LibraryState, hooks: ViewHooks): void {
  const crumbs = document.getElementById('home-crumbs')!;
  const sep = (): HTMLElement => el('span', 'crumb-sep', '›');
  const text = state.search.trim();
  if (state.trashView) {
    crumbs.replaceChildren(
      crumbLink('本地草稿', () => hooks.goTo(null)),
      sep(),
      el('span', 'crumb-here', '最近删除'),
    );
  } else if (text !== '') {
    crumbs.replaceChildren(el('span', 'crumb-here', `搜索「${text}」`));
  } else {
    crumbs.replaceChildren(crumbLink('本地草稿', () => hooks.goTo(null)));
    for (const f of folderChain(state.index.folders, state.current)) {
      crumbs.append(
        sep(),
        crumbLink(f.name, () => hooks.goTo(f.id)),
      );
    }
  }
}

function showThumbnails(rows: HTMLElement, entries: ReadonlyMap<string, DraftEntry>, coverOnly: boolean): void {
  for (const row of rows.querySelectorAll<HTMLElement>('tr[data-dir]')) {
    const entry = entries.get(row.dataset.dir!);
    const thumb = row.querySelector<HTMLElement>('.thumb');
    if (entry && thumb) showDraftThumb(thumb, entry.dir, entry.draft, coverOnly);
  }
}

function drawNormal(state: LibraryState, now: number, hooks: ViewHooks): HTMLTableRowElement[] {
  const shown = shownRows(state.index, state.drafts, state.current, state.search);
  const rows = [
    ...shown.folders.map((f) => folderRow(state, f, now)),
    ...shown.drafts.map((d) => draftRow(state, d, now, hooks)),
  ];
  const hasAny = state.drafts.length > 0 || state.index.folders.length > 0;
  if (rows.length === 0 && hasAny) {
    rows.push(
      messageRow(state.search.trim() !== '' ? '没找到。' : '这个文件夹是空的。在草稿上点右键「移动到」可以放进来。'),
    );
  }
  document.getElementById('home-empty')!.hidden = hasAny;
  return rows;
}

function drawTrash(state: LibraryState, now: number): HTMLTableRowElement[] {
  const text = state.search.trim();
  const rows = state.deleted.filter((e) => matches(e.draft.name, text)).map((e) => trashRow(e, now));
  if (rows.length === 0) {
    rows.push(messageRow(text !== '' ? '没找到。' : '最近删除是空的。删除的草稿在这里放 30 天，可以恢复。'));
  }
  document.getElementById('home-empty')!.hidden = true;
  return rows;
}

/** Draws the whole local view. */
export function drawLibrary(state: LibraryState, hooks: ViewHooks, now = Date.now()): void {
  const trash = document.getElementById('home-trash')!;
  const timeHead = document.getElementById('home-time-h')!;
  trash.classList.toggle('on', state.trashView);
  document.getElementById('home-mkdir')!.hidden = state.trashView;
  timeHead.textContent = state.trashView ? '保留时间' : '最后修改时间';
  timeHead.classList.toggle('sel', !state.trashView);
  drawCrumbs(state, hooks);
  const body = document.getElementById('draft-rows')!;
  body.replaceChildren(...(state.trashView ? drawTrash(state, now) : drawNormal(state, now, hooks)));
  const list = state.trashView ? state.deleted : state.drafts;
  showThumbnails(body, new Map(list.map((e) => [e.dir, e])), state.trashView);
}
