// Drawing the library table, its crumbs and its empty states from the library state.
import { formatClock, formatSize } from '../model';
import type { LibraryEntry } from '../model';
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
import { cloner, rowFiller, type RowFiller, type RowMaker } from '../shell/rowfill';
import { FOLDER_PICTURE, lazyThumbs } from '../shell/thumbs';

export interface LibraryState {
  drafts: LibraryEntry[];
  deleted: LibraryEntry[];
  index: FolderIndex;
  current: string | null;
  trashView: boolean;
  search: string;
}

export interface ViewHooks {
  /** A crumb link: leave "最近删除" and go to the folder (null: top level). */
  goTo(folder: string | null): void;
  /** The cloud column's annotation of a linked draft; filled by the cloud pages. */
  cloudAnnotation?(entry: LibraryEntry): Node | null;
}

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
  thumb.innerHTML = FOLDER_PICTURE;
  const name = nameCell(f.name, [el('span', 'muted count', `${inside.length} 个草稿`)]);
  if (state.search.trim() !== '' && f.parentId !== null) {
    name.appendChild(el('div', 'loc-line muted', locationLine(state.index, f.parentId)));
  }
  cells(row, thumb, name, '–', '–', '文件夹', formatRowTime(time, now));
  return row;
}

// One parsed row copied per draft: a thousand rows built node by node cost several times more.
const draftRowCopy = cloner<HTMLTableRowElement>(
  '<tr class="draft-row" tabindex="0"><td class="c-thumb"><div class="thumb"></div></td>' +
    '<td class="c-name"><div class="name-box"><div class="name-line"><span class="row-name"></span></div></div></td>' +
    '<td class="c-size"></td><td class="c-dur"></td><td class="c-type">草稿</td><td class="c-time"></td></tr>',
);

/** A draft's row with its texts; the name box is handed back for what follows the name. */
function draftRowOf(e: LibraryEntry, time: string): { row: HTMLTableRowElement; name: HTMLElement } {
  const row = draftRowCopy();
  row.dataset.dir = e.dir;
  const [, nameTd, size, dur, , when] = row.children;
  const name = nameTd!.firstElementChild as HTMLElement;
  name.querySelector('.row-name')!.textContent = e.summary.name;
  size!.textContent = formatSize(e.summary.size);
  dur!.textContent = formatClock(e.summary.duration);
  when!.textContent = time;
  return { row, name };
}

function draftRow(state: LibraryState, e: LibraryEntry, now: number, hooks: ViewHooks): HTMLTableRowElement {
  const { row, name } = draftRowOf(e, formatRowTime(updatedAt(e), now));
  const note = e.cloud ? (hooks.cloudAnnotation?.(e) ?? null) : null;
  if (note) name.firstElementChild!.appendChild(note);
  const folder = folderOf(state.index, e.dir);
  if (state.search.trim() !== '' && folder !== null) {
    name.appendChild(el('div', 'loc-line muted', locationLine(state.index, folder)));
  }
  return row;
}

function trashRow(e: LibraryEntry, now: number): HTMLTableRowElement {
  const { row } = draftRowOf(e, `${daysLeft(deletedAt(e), now)} 天后清除`);
  row.classList.add('trashed');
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

function drawNormal(state: LibraryState, now: number, hooks: ViewHooks): RowMaker[] {
  const shown = shownRows(state.index, state.drafts, state.current, state.search);
  const rows: RowMaker[] = [
    ...shown.folders.map((f) => () => folderRow(state, f, now)),
    ...shown.drafts.map((d) => () => withThumb(draftRow(state, d, now, hooks), d, false)),
  ];
  const hasAny = state.drafts.length > 0 || state.index.folders.length > 0;
  if (rows.length === 0 && hasAny) {
    const text = state.search.trim() !== '' ? '没找到。' : '这个文件夹是空的。在草稿上点右键「移动到」可以放进来。';
    rows.push(() => messageRow(text));
  }
  document.getElementById('home-empty')!.hidden = hasAny;
  return rows;
}

function drawTrash(state: LibraryState, now: number): RowMaker[] {
  const text = state.search.trim();
  const rows: RowMaker[] = state.deleted
    .filter((e) => matches(e.summary.name, text))
    .map((e) => () => withThumb(trashRow(e, now), e, true));
  if (rows.length === 0) {
    const msg = text !== '' ? '没找到。' : '最近删除是空的。删除的草稿在这里放 30 天，可以恢复。';
    rows.push(() => messageRow(msg));
  }
  document.getElementById('home-empty')!.hidden = true;
  return rows;
}

// Pictures are fetched as their rows come near the screen: a thousand covers read at once would
// hold up the rows that are on it.
const thumbs = lazyThumbs();

function withThumb(row: HTMLTableRowElement, e: LibraryEntry, coverOnly: boolean): HTMLTableRowElement {
  thumbs.show(row.querySelector<HTMLElement>('.thumb')!, e.dir, e.summary, coverOnly);
  return row;
}

let filler: RowFiller | null = null;

/**
 * Draws the whole local view: the rows that can be on the screen at once, the rest after the
 * first frame.
 */
export function drawLibrary(state: LibraryState, hooks: ViewHooks, now = Date.now()): void {
  const trash = document.getElementById('home-trash')!;
  const timeHead = document.getElementById('home-time-h')!;
  trash.classList.toggle('on', state.trashView);
  document.getElementById('home-mkdir')!.hidden = state.trashView;
  timeHead.textContent = state.trashView ? '保留时间' : '最后修改时间';
  timeHead.classList.toggle('sel', !state.trashView);
  drawCrumbs(state, hooks);
  const body = document.getElementById('draft-rows')!;
  const rows = state.trashView ? drawTrash(state, now) : drawNormal(state, now, hooks);
  thumbs.reset();
  filler ??= rowFiller(body, body.closest<HTMLElement>('.table-wrap')!, document.getElementById('view-local')!);
  filler.fill(rows);
}
