// Rules of the works browser over plain data: what a listing shows and in which order, the crumbs,
// which actions a row offers, the pick mode's bars and the texts of its questions. Nothing here
// touches the document or the service.
import { subtreeIds } from '../shell/locations';
import { cloudSize, cloudTime, timeMs } from './format';
import { isDeleted } from './spaces-model';
import type { Folder, Work } from './types';

export type Sort = 'time' | 'name' | 'size';
export type Filter = 'all' | 'folder' | 'draft';

export const SORT_ITEMS: ReadonlyArray<readonly [Sort, string]> = [
  ['time', '最后修改时间'],
  ['name', '名称'],
  ['size', '大小'],
];
export const FILTER_ITEMS: ReadonlyArray<readonly [Filter, string]> = [
  ['all', '全部'],
  ['folder', '文件夹'],
  ['draft', '草稿'],
];

export interface SpaceLike {
  id: string;
  name: string;
  folders: readonly Folder[];
  works: readonly Work[];
}

/** Where the browser stands inside a space. */
export interface View {
  bin: boolean;
  folder: string | null;
  search: string;
}

export interface Listing {
  folders: Folder[];
  works: Work[];
}

const DAY_MS = 86_400_000;
export const BIN_DAYS = 30;

/** The folder and every folder whose parent chain leads to it. */
export function descendants(folders: readonly Folder[], id: string): Set<string> {
  return subtreeIds(folders, id);
}

const ms = (t: unknown): number => {
  const v = timeMs(t as string | number | undefined);
  return Number.isFinite(v) ? v : 0;
};

/** The latest of the folder's own time and that of every live work in it or below it. */
export function folderTime(space: SpaceLike, folder: Folder): number {
  const inside = descendants(space.folders, folder.id);
  let latest = ms(folder.updatedAt);
  for (const w of space.works) {
    if (!isDeleted(w) && w.folderId !== null && inside.has(w.folderId)) latest = Math.max(latest, ms(w.updatedAt));
  }
  return latest;
}

export const searchText = (view: View): string => view.search.trim();

/** The rows before sorting and filtering. */
export function listItems(space: SpaceLike, view: View): Listing {
  if (view.bin) return { folders: [], works: space.works.filter(isDeleted) };
  const text = searchText(view);
  if (text !== '') {
    return {
      folders: space.folders.filter((f) => f.name.includes(text)),
      works: space.works.filter((w) => !isDeleted(w) && w.name.includes(text)),
    };
  }
  return {
    folders: space.folders.filter((f) => f.parentId === view.folder),
    works: space.works.filter((w) => !isDeleted(w) && w.folderId === view.folder),
  };
}

const collator = new Intl.Collator('zh-CN', { numeric: true });

export function sortItems(listing: Listing, sort: Sort, bin: boolean): Listing {
  if (sort === 'name') {
    return {
      folders: [...listing.folders].sort((a, b) => collator.compare(a.name, b.name)),
      works: [...listing.works].sort((a, b) => collator.compare(a.name, b.name)),
    };
  }
  const key =
    sort === 'size' ? (w: Work) => w.size ?? 0 : bin ? (w: Work) => ms(w.deletedAt) : (w: Work) => ms(w.updatedAt);
  return { folders: listing.folders, works: [...listing.works].sort((a, b) => key(b) - key(a)) };
}

export function filterItems(listing: Listing, filter: Filter): Listing {
  return {
    folders: filter === 'draft' ? [] : listing.folders,
    works: filter === 'folder' ? [] : listing.works,
  };
}

/** The rows drawn, folders first. */
export function shownItems(space: SpaceLike, view: View, sort: Sort, filter: Filter): Listing {
  return filterItems(sortItems(listItems(space, view), sort, view.bin), filter);
}

export type Crumb = { kind: 'here'; text: string } | { kind: 'link'; text: string; folder: string | null };

export function crumbs(space: SpaceLike, view: View, chain: readonly Folder[]): Crumb[] {
  if (view.bin) return [{ kind: 'here', text: '回收站' }];
  const text = searchText(view);
  if (text !== '') return [{ kind: 'here', text: `搜索「${text}」` }];
  return [
    { kind: 'link', text: space.name, folder: null },
    ...chain.map((f): Crumb => ({ kind: 'link', text: f.name, folder: f.id })),
  ];
}

export function emptyText(view: View): string {
  if (view.bin) return '回收站是空的。删除的作品在这里放 30 天。';
  if (searchText(view) !== '') return '没找到。';
  return '这个文件夹是空的。点「＋ 上传」把本地草稿传上来，或者新建文件夹。';
}

/** What identifies a listing: a change of it ends the pick mode. */
export function listingKey(spaceId: string, view: View): string {
  return JSON.stringify([spaceId, view.bin, view.folder, searchText(view)]);
}

export type Action = 'down' | 'rename' | 'move' | 'del' | 'restore' | 'purge';
export type ActionItems = ReadonlyArray<readonly [Action, string]>;

const FOLDER_ACTIONS: ActionItems = [
  ['rename', '重命名'],
  ['move', '移动到'],
  ['del', '删除'],
];
const BIN_ACTIONS: ActionItems = [
  ['restore', '恢复'],
  ['purge', '彻底删除'],
];
const WORK_ACTIONS: ActionItems = [['down', '下载'], ...FOLDER_ACTIONS];
const READ_ONLY_WORK: ActionItems = [['down', '下载']];

export function folderActions(changeable: boolean): ActionItems {
  return changeable ? FOLDER_ACTIONS : [];
}

export function workActions(work: Work, changeable: boolean): ActionItems {
  if (isDeleted(work)) return changeable ? BIN_ACTIONS : [];
  if (work.version === 0) return [];
  return changeable ? WORK_ACTIONS : READ_ONLY_WORK;
}

export function typeText(work: Work): string {
  return work.version > 1 ? `草稿 · 第 ${work.version} 版` : '草稿';
}

export function sizeText(work: Work): string {
  return work.version > 0 ? cloudSize(work.size ?? 0) : '–';
}

export function binDaysLeft(deletedAt: unknown, now: number): number {
  return Math.max(0, BIN_DAYS - Math.floor((now - ms(deletedAt)) / DAY_MS));
}

export function workTimeText(work: Work, bin: boolean, now: number): string {
  return bin ? `${binDaysLeft(work.deletedAt, now)} 天后清除` : cloudTime(work.updatedAt, now);
}

// ---- Pick mode

/** The picked rows, folders and works kept apart by id. */
export interface Picks {
  folders: Set<string>;
  works: Set<string>;
}

export const noPicks = (): Picks => ({ folders: new Set(), works: new Set() });

export const pickCount = (p: Picks): number => p.folders.size + p.works.size;

/** Keeps only the picks among the drawn, pickable rows. */
export function prunePicks(p: Picks, pickable: Picks): Picks {
  return {
    folders: new Set([...p.folders].filter((id) => pickable.folders.has(id))),
    works: new Set([...p.works].filter((id) => pickable.works.has(id))),
  };
}

export function allPicked(p: Picks, pickable: Picks): boolean {
  const n = pickCount(pickable);
  return n > 0 && pickCount(prunePicks(p, pickable)) === n;
}

export function pickAllLabel(p: Picks, pickable: Picks): string {
  return allPicked(p, pickable) ? '全不选' : '全选';
}

export interface BarButton {
  shown: boolean;
  enabled: boolean;
}

export function actionBar(p: Picks, bin: boolean, changeable: boolean): Record<Action, BarButton> {
  const n = pickCount(p);
  const editable = !bin && changeable;
  const binEdit = bin && changeable;
  return {
    down: { shown: !bin, enabled: p.works.size > 0 && p.folders.size === 0 },
    rename: { shown: editable, enabled: n === 1 },
    move: { shown: editable, enabled: n > 0 },
    del: { shown: editable, enabled: n > 0 },
    restore: { shown: binEdit, enabled: n > 0 },
    purge: { shown: binEdit, enabled: n > 0 },
  };
}

export function purgeQuestion(works: readonly Work[]): { title: string; desc: string } {
  const title = works.length === 1 ? `彻底删除「${works[0]!.name}」？` : `彻底删除这 ${works.length} 个作品？`;
  const size = works.reduce((sum, w) => sum + (w.size ?? 0), 0);
  return { title, desc: `马上从云空间删掉，不能恢复，腾出 ${cloudSize(size)}。本机已经下载的草稿不受影响。` };
}

export function bulkDeleteQuestion(
  folders: readonly Folder[],
  works: readonly Work[],
): { title: string; desc: string } {
  const n = folders.length + works.length;
  let title = `确认删除这 ${n} 项？`;
  if (n === 1) title = works.length === 1 ? '确认移至回收站？' : `确认删除文件夹「${folders[0]!.name}」？`;
  const lines: string[] = [];
  if (works.length > 0) lines.push('作品进回收站，保留 30 天。本机已经下载的草稿不受影响。');
  if (folders.length > 0) lines.push('只能删除空文件夹。');
  return { title, desc: lines.join('\n') };
}

/**
 * Where the bulk move starts: the parent of the first picked folder when that is not the root,
 * else the first picked work's folder, else the root.
 */
export function bulkMoveStart(folders: readonly Folder[], works: readonly Work[]): string | null {
  const parent = folders[0]?.parentId ?? null;
  if (parent !== null) return parent;
  return works[0]?.folderId ?? null;
}
