// Drawing the works table of the current space: the rows, the crumbs and the empty line.
import { formatClock, type LibraryEntry } from '../../model';
import { folderChain } from '../../shell/locations';
import { FOLDER_PICTURE, showDraftThumb } from '../../shell/thumbs';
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
import { cloner, rowFiller, type RowFiller, type RowMaker } from '../../shell/rowfill';
import { $, el } from './dom';

export interface RowHooks {
  /** The local draft linked to a work, if any. */
  linkedDraft(work: Work): LibraryEntry | undefined;
  /** The transfer tag of a committed work, if any. */
  tag(work: Work): Tag | null;
  goTo(folder: string | null): void;
}

const CHECK_SVG = '<svg viewBox="0 0 12 12" aria-hidden="true"><path d="m2.6 6.2 2.3 2.3 4.5-4.8"/></svg>';

/** A small status tag after a name. */
export function tagElement(tag: Tag): HTMLElement {
  const t = el('span', `tag xtag ${tag.style}`, tag.text);
  if (tag.title) t.title = tag.title;
  return t;
}

// The two kinds of row, each parsed once and copied: five hundred rows built node by node, each
// parsing its own pick dot, took longer than the requests that fetch them.
const cellsHtml = (thumb: string): string =>
  `<td class="c-thumb">${thumb}</td>` +
  '<td class="c-name"><div class="name-box"><div class="name-line"><span class="row-name"></span></div></div></td>' +
  '<td class="c-size"></td><td class="c-dur"></td><td class="c-type"></td>' +
  `<td class="c-time"><div class="time-box"><span class="time-text"></span><span class="pick-dot">${CHECK_SVG}</span></div></td>`;
const folderRowCopy = cloner<HTMLTableRowElement>(
  `<tr class="folder-row" tabindex="0">${cellsHtml(`<div class="thumb folder">${FOLDER_PICTURE}</div>`)}</tr>`,
);
const workRowCopy = cloner<HTMLTableRowElement>(
  `<tr class="work-row" tabindex="0">${cellsHtml('<div class="thumb draft"></div>')}</tr>`,
);

interface RowTexts {
  name: string;
  size: string;
  duration: string;
  type: string;
  time: string;
  /** A location line under the name (search and recycle bin). */
  path: string | null;
}

/** Fills a copied row; hands back its name line, for what follows the name. */
function fillRow(row: HTMLTableRowElement, t: RowTexts): HTMLElement {
  const [, nameTd, size, dur, type, time] = row.children;
  const box = nameTd!.firstElementChild!;
  const line = box.firstElementChild as HTMLElement;
  line.firstElementChild!.textContent = t.name;
  if (t.path !== null) box.appendChild(el('div', 'loc-line muted', t.path));
  size!.textContent = t.size;
  dur!.textContent = t.duration;
  type!.textContent = t.type;
  time!.querySelector('.time-text')!.textContent = t.time;
  return line;
}

function pathText(space: SpaceLike, folder: string | null): string {
  return [space.name, ...folderChain(space.folders, folder).map((f) => f.name)].join(' › ');
}

function folderRow(space: SpaceLike, f: Folder, view: View): HTMLTableRowElement {
  const row = folderRowCopy();
  row.dataset.folder = f.id;
  const path = searchText(view) !== '' ? pathText(space, f.parentId) : null;
  fillRow(row, { name: f.name, size: '–', duration: '–', type: '文件夹', time: cloudTime(folderTime(space, f)), path });
  return row;
}

function workRow(space: SpaceLike, w: Work, view: View, now: number, hooks: RowHooks): HTMLTableRowElement {
  const row = workRowCopy();
  const pending = w.version === 0;
  if (pending) row.classList.add('pending');
  row.dataset.work = w.id;
  if (w.updatedBy) row.title = `最后上传：${memberLabel(w.updatedBy)}`;
  const linked = hooks.linkedDraft(w);
  if (linked) showDraftThumb(row.querySelector<HTMLElement>('.thumb')!, linked.dir, linked.summary);
  const tag = pending ? { text: '还在上传', style: 'busy' as const } : hooks.tag(w);
  const line = fillRow(row, {
    name: w.name,
    size: sizeText(w),
    duration: linked ? formatClock(linked.summary.duration) : '–',
    type: typeText(w),
    time: workTimeText(w, view.bin, now),
    path: view.bin || searchText(view) !== '' ? pathText(space, w.folderId) : null,
  });
  if (tag) line.appendChild(tagElement(tag));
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

let filler: RowFiller | null = null;

/** Draws the rows (the rest of a long list just after the first frame, then `whole`); answers how many. */
export function drawRows(
  space: SpaceLike,
  shown: Listing,
  view: View,
  hooks: RowHooks,
  whole?: () => void,
  now = Date.now(),
): number {
  const rows: RowMaker[] = [
    ...shown.folders.map((f) => () => folderRow(space, f, view)),
    ...shown.works.map((w) => () => workRow(space, w, view, now, hooks)),
  ];
  const body = $('cloud-rows');
  filler ??= rowFiller(body, body.closest<HTMLElement>('.table-wrap')!, $('view-cloud'));
  filler.fill(rows, whole);
  const empty = $('cloud-empty');
  empty.hidden = rows.length > 0;
  empty.textContent = rows.length > 0 ? '' : emptyText(view);
  return rows.length;
}
