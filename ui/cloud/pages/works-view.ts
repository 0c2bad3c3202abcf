// Drawing the works table of the current space: the rows, the crumbs and the empty line.
import { formatClock, type LibraryEntry } from '../../model';
import { folderChain } from '../../shell/locations';
import { showDraftThumb } from '../../shell/thumbs';
import type { Tag } from '../flows-model';
import { cloudTime, memberLabel } from '../format';
import type { Folder, Work } from '../types';
import {
  crumbs,
  emptyText,
  folderTime,
  searchText,
  sizeText,
  typeText,
  workTimeText,
  type Listing,
  type SpaceLike,
  type View,
} from '../works-model';
import { $, el } from './dom';

export interface RowHooks {
  /** The local draft linked to a work, if any. */
  linkedDraft(work: Work): LibraryEntry | undefined;
  /** The transfer tag of a committed work, if any. */
  tag(work: Work): Tag | null;
  goTo(folder: string | null): void;
}

const FOLDER_SVG =
  '<svg class="row-folder" viewBox="0 0 40 32" aria-hidden="true"><path d="M3 6.5A2.5 2.5 0 0 1 5.5 4h9.2l3.3 3.4h16.5A2.5 2.5 0 0 1 37 9.9v16.6a2.5 2.5 0 0 1-2.5 2.5h-29A2.5 2.5 0 0 1 3 26.5z"/></svg>';
const CHECK_SVG = '<svg viewBox="0 0 12 12" aria-hidden="true"><path d="m2.6 6.2 2.3 2.3 4.5-4.8"/></svg>';

/** A small status tag after a name. */
export function tagElement(tag: Tag): HTMLElement {
  const t = el('span', `tag xtag ${tag.style}`, tag.text);
  if (tag.title) t.title = tag.title;
  return t;
}

function timeCell(text: string): HTMLElement {
  const box = el('div', 'time-box');
  const dot = el('span', 'pick-dot');
  dot.innerHTML = CHECK_SVG;
  box.append(el('span', 'time-text', text), dot);
  return box;
}

function nameCell(name: string, extra: Node | null, path: string | null): HTMLElement {
  const box = el('div', 'name-box');
  const line = el('div', 'name-line');
  line.appendChild(el('span', 'row-name', name));
  if (extra) line.appendChild(extra);
  box.appendChild(line);
  if (path !== null) box.appendChild(el('div', 'loc-line muted', path));
  return box;
}

function cells(row: HTMLTableRowElement, contents: (Node | string)[]): void {
  const classes = ['c-thumb', 'c-name', 'c-size', 'c-dur', 'c-type', 'c-time'];
  contents.forEach((c, i) => {
    const td = el('td', classes[i]);
    td.append(c);
    row.appendChild(td);
  });
}

function pathText(space: SpaceLike, folder: string | null): string {
  return [space.name, ...folderChain(space.folders, folder).map((f) => f.name)].join(' › ');
}

function folderRow(space: SpaceLike, f: Folder, view: View): HTMLTableRowElement {
  const row = el('tr', 'folder-row');
  row.dataset.folder = f.id;
  row.tabIndex = 0;
  const thumb = el('div', 'thumb folder');
  thumb.innerHTML = FOLDER_SVG;
  const path = searchText(view) !== '' ? pathText(space, f.parentId) : null;
  cells(row, [thumb, nameCell(f.name, null, path), '–', '–', '文件夹', timeCell(cloudTime(folderTime(space, f)))]);
  return row;
}

function workRow(space: SpaceLike, w: Work, view: View, now: number, hooks: RowHooks): HTMLTableRowElement {
  const row = el('tr', w.version === 0 ? 'work-row pending' : 'work-row');
  row.dataset.work = w.id;
  row.tabIndex = 0;
  if (w.updatedBy) row.title = `最后上传：${memberLabel(w.updatedBy)}`;
  const linked = hooks.linkedDraft(w);
  const thumb = el('div', 'thumb draft');
  if (linked) showDraftThumb(thumb, linked.dir, linked.summary);
  const pending = w.version === 0;
  const tag = pending ? { text: '还在上传', style: 'busy' as const } : hooks.tag(w);
  const path = view.bin || searchText(view) !== '' ? pathText(space, w.folderId) : null;
  cells(row, [
    thumb,
    nameCell(w.name, tag && tagElement(tag), path),
    sizeText(w),
    linked ? formatClock(linked.summary.duration) : '–',
    typeText(w),
    timeCell(workTimeText(w, view.bin, now)),
  ]);
  return row;
}

export function drawCrumbs(space: SpaceLike, view: View, hooks: RowHooks): void {
  const box = $('cloud-crumbs');
  box.replaceChildren();
  crumbs(space, view, folderChain(space.folders, view.folder)).forEach((c, i) => {
    if (i > 0) box.appendChild(el('span', 'crumb-sep', '›'));
    if (c.kind === 'here') {
      box.appendChild(el('span', 'crumb-here', c.text));
      return;
    }
    const a = el('a', 'crumb-link', c.text);
    a.tabIndex = 0;
    a.addEventListener('click', () => hooks.goTo(c.folder));
    a.addEventListener('keydown', (e) => e.key === 'Enter' && hooks.goTo(c.folder));
    box.appendChild(a);
  });
}

/** Draws the rows; answers how many there are. */
export function drawRows(space: SpaceLike, shown: Listing, view: View, hooks: RowHooks, now = Date.now()): number {
  const rows = [
    ...shown.folders.map((f) => folderRow(space, f, view)),
    ...shown.works.map((w) => workRow(space, w, view, now, hooks)),
  ];
  $('cloud-rows').replaceChildren(...rows);
  const empty = $('cloud-empty');
  empty.hidden = rows.length > 0;
  empty.textContent = rows.length > 0 ? '' : emptyText(view);
  return rows.length;
}
