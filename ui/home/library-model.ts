// The library's rules over plain data: the folder index, what a view shows, names and times.
// Nothing here touches the host or the document.
import type { LibraryEntry } from '../model';
import { folderChain, subtreeIds, type FolderLike } from '../shell/locations';

export interface Folder extends FolderLike {
  createdAt: number;
}

export interface FolderIndex {
  folders: Folder[];
  /** Directory key of a draft → id of its folder. */
  at: Record<string, string>;
}

/** How long a deleted draft is kept before a refresh removes it for good. */
export const TRASH_KEEP_MS = 2_592_000_000;
const DAY_MS = 86_400_000;
export const TRASH_DAYS = 30;

export function emptyIndex(): FolderIndex {
  return { folders: [], at: {} };
}

function isFolder(v: unknown): v is Folder {
  if (typeof v !== 'object' || v === null) return false;
  const f = v as Record<string, unknown>;
  return typeof f.id === 'string' && typeof f.name === 'string';
}

/** Unreadable parts of the file count as empty; the next save writes a fresh one. */
export function parseFolderIndex(text: string | null): FolderIndex {
  let value: unknown = null;
  try {
    value = text === null ? null : JSON.parse(text);
  } catch {
    value = null;
  }
  const obj = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const folders = Array.isArray(obj.folders)
    ? obj.folders.filter(isFolder).map((f) => ({
        ...f,
        parentId: typeof f.parentId === 'string' ? f.parentId : null,
        createdAt: typeof f.createdAt === 'number' ? f.createdAt : 0,
      }))
    : [];
  const at: Record<string, string> = {};
  if (typeof obj.at === 'object' && obj.at !== null && !Array.isArray(obj.at)) {
    for (const [k, v] of Object.entries(obj.at as Record<string, unknown>)) {
      if (typeof v === 'string') at[k] = v;
    }
  }
  return { folders, at };
}

/** The last component of a draft directory, whichever separator it uses. */
export function dirKey(dir: string): string {
  const parts = dir.split(/[\\/]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? '';
}

/** The folder a draft is in; null for the top level (also for a vanished folder). */
export function folderOf(index: FolderIndex, dir: string): string | null {
  const id = index.at[dirKey(dir)];
  return id !== undefined && index.folders.some((f) => f.id === id) ? id : null;
}

export function setFolder(index: FolderIndex, dir: string, folder: string | null): FolderIndex {
  const at = { ...index.at };
  if (folder === null) delete at[dirKey(dir)];
  else at[dirKey(dir)] = folder;
  return { ...index, at };
}

/** Keeps only the `at` entries of drafts that still exist (listed or deleted). */
export function pruneIndex(index: FolderIndex, dirs: readonly string[]): FolderIndex {
  const keys = new Set(dirs.map(dirKey));
  const at = Object.fromEntries(Object.entries(index.at).filter(([k]) => keys.has(k)));
  return { ...index, at };
}

/** Removes a folder: its children and its drafts (deleted ones too) move up one level. */
export function removeFolder(index: FolderIndex, id: string): FolderIndex {
  const gone = index.folders.find((f) => f.id === id);
  if (!gone) return index;
  const parent = gone.parentId;
  const folders = index.folders
    .filter((f) => f.id !== id)
    .map((f) => (f.parentId === id ? { ...f, parentId: parent } : f));
  const at: Record<string, string> = {};
  for (const [k, v] of Object.entries(index.at)) {
    if (v !== id) at[k] = v;
    else if (parent !== null) at[k] = parent;
  }
  return { folders, at };
}

/** Another folder under the same parent already has the name. */
export function siblingClash(index: FolderIndex, parentId: string | null, name: string, self?: string): boolean {
  return index.folders.some((f) => f.parentId === parentId && f.name === name && f.id !== self);
}

export const MKDIR_CLASH = '已经有同名的文件夹了';

export function updatedAt(entry: LibraryEntry): number {
  return entry.summary.updatedAt;
}

export function deletedAt(entry: LibraryEntry): number {
  return entry.trash?.deletedAt ?? 0;
}

/** Listed drafts newest first; deleted ones by deletion time, newest first. */
export function splitEntries(entries: readonly LibraryEntry[]): { drafts: LibraryEntry[]; deleted: LibraryEntry[] } {
  const drafts = entries.filter((e) => !e.trash).sort((a, b) => updatedAt(b) - updatedAt(a));
  const deleted = entries.filter((e) => e.trash).sort((a, b) => deletedAt(b) - deletedAt(a));
  return { drafts, deleted };
}

export function isExpired(entry: LibraryEntry, now: number): boolean {
  return entry.trash !== null && now - deletedAt(entry) > TRASH_KEEP_MS;
}

export function daysLeft(deleted: number, now: number): number {
  return Math.max(0, TRASH_DAYS - Math.floor((now - deleted) / DAY_MS));
}

/** A plain, case-sensitive substring test; an empty text matches everything. */
export function matches(name: string, text: string): boolean {
  return name.includes(text);
}

/** Drafts in the folder and all its sub-folders. */
export function draftsInSubtree(index: FolderIndex, id: string, drafts: readonly LibraryEntry[]): LibraryEntry[] {
  const ids = subtreeIds(index.folders, id);
  return drafts.filter((d) => {
    const f = folderOf(index, d.dir);
    return f !== null && ids.has(f);
  });
}

/** The location line of a search hit: "本地草稿 › a › b". */
export function locationLine(index: FolderIndex, folder: string | null): string {
  return ['本地草稿', ...folderChain(index.folders, folder).map((f) => f.name)].join(' › ');
}

export interface ShownRows {
  folders: Folder[];
  drafts: LibraryEntry[];
}

/** What the normal view lists: a search looks at every level, otherwise the current folder. */
export function shownRows(
  index: FolderIndex,
  drafts: readonly LibraryEntry[],
  current: string | null,
  search: string,
): ShownRows {
  const text = search.trim();
  if (text !== '') {
    return {
      folders: index.folders.filter((f) => matches(f.name, text)),
      drafts: drafts.filter((d) => matches(d.summary.name, text)),
    };
  }
  return {
    folders: index.folders.filter((f) => f.parentId === current),
    drafts: drafts.filter((d) => folderOf(index, d.dir) === current),
  };
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** "今天 HH:MM", "M/DD HH:MM" this year, "YYYY/M/DD" before, in local time. */
export function formatRowTime(ms: number, now: number): string {
  const d = new Date(ms);
  const n = new Date(now);
  const hm = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  if (d.getFullYear() === n.getFullYear() && d.getMonth() === n.getMonth() && d.getDate() === n.getDate()) {
    return `今天 ${hm}`;
  }
  if (d.getFullYear() === n.getFullYear()) return `${d.getMonth() + 1}/${pad2(d.getDate())} ${hm}`;
  return `${d.getFullYear()}/${d.getMonth() + 1}/${pad2(d.getDate())}`;
}

/** Today as M月D日, with (2), (3)… when a listed draft already has the name. */
export function newDraftName(now: number, listedNames: readonly string[]): string {
  const d = new Date(now);
  const base = `${d.getMonth() + 1}月${d.getDate()}日`;
  const taken = new Set(listedNames);
  if (!taken.has(base)) return base;
  for (let i = 2; ; i++) {
    const name = `${base}(${i})`;
    if (!taken.has(name)) return name;
  }
}
