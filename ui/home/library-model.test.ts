import { describe, expect, it } from 'vitest';
import type { LibraryEntry } from '../model';
import {
  TRASH_KEEP_MS,
  daysLeft,
  dirKey,
  draftsInSubtree,
  folderOf,
  formatRowTime,
  isExpired,
  locationLine,
  newDraftName,
  parseFolderIndex,
  pruneIndex,
  removeFolder,
  shownRows,
  siblingClash,
  splitEntries,
  type FolderIndex,
} from './library-model';

// A tiny library: top/a/b folders, drafts d1 (top), d2 (in a), d3 (in b), and d4 deleted from a.
function entry(key: string, name: string, updatedAt: number, deletedAt?: number): LibraryEntry {
  return {
    dir: `/home/u/drafts/${key}`,
    summary: { name, updatedAt, size: 0, duration: 0, cover: false, thumb: null },
    mtime: updatedAt,
    cloud: null,
    trash: deletedAt === undefined ? null : { deletedAt, folderId: 'a' },
  };
}
const folder = (id: string, name: string, parentId: string | null, createdAt = 0) => ({
  id,
  name,
  parentId,
  createdAt,
});
const INDEX: FolderIndex = {
  folders: [folder('a', '访谈', null), folder('b', '第二季', 'a'), folder('c', '花絮', null)],
  at: { d2: 'a', d3: 'b', d4: 'a', gone: 'a' },
};
const ENTRIES = [
  entry('d1', '片头 访谈', 10),
  entry('d3', '第三集', 30),
  entry('d2', '第二集', 20),
  entry('d4', '旧稿', 5, 100),
];

describe('lists', () => {
  it('sorts listed drafts by updatedAt and deleted ones by deletedAt, newest first', () => {
    const more = [...ENTRIES, entry('d5', '更旧', 1, 200)];
    const { drafts, deleted } = splitEntries(more);
    expect(drafts.map((d) => dirKey(d.dir))).toEqual(['d3', 'd2', 'd1']);
    expect(deleted.map((d) => dirKey(d.dir))).toEqual(['d5', 'd4']);
  });

  it('shows the current folder, or every level while searching (case-sensitive substring)', () => {
    const { drafts } = splitEntries(ENTRIES);
    const names = (r: ReturnType<typeof shownRows>) => [
      r.folders.map((f) => f.name),
      r.drafts.map((d) => d.summary.name),
    ];
    expect(names(shownRows(INDEX, drafts, null, ''))).toEqual([['访谈', '花絮'], ['片头 访谈']]);
    expect(names(shownRows(INDEX, drafts, 'a', ''))).toEqual([['第二季'], ['第二集']]);
    expect(names(shownRows(INDEX, drafts, 'a', ' 访谈 '))).toEqual([['访谈'], ['片头 访谈']]);
    expect(names(shownRows(INDEX, drafts, null, '第'))).toEqual([['第二季'], ['第三集', '第二集']]);
    expect(names(shownRows({ folders: [folder('x', 'Abc', null)], at: {} }, [], null, 'abc'))).toEqual([[], []]);
  });

  it('counts drafts of a whole subtree and writes location lines', () => {
    const { drafts } = splitEntries(ENTRIES);
    expect(draftsInSubtree(INDEX, 'a', drafts).map((d) => d.summary.name)).toEqual(['第三集', '第二集']);
    expect(locationLine(INDEX, 'b')).toBe('本地草稿 › 访谈 › 第二季');
  });
});

describe('trash', () => {
  const deletedAt = 1_000_000;
  it.each([
    [TRASH_KEEP_MS + 1, true, 0],
    [TRASH_KEEP_MS, false, 0],
    [Math.floor(29.9 * 86_400_000), false, 1],
    [0, false, 30],
  ])('%d ms after deletion: expired %s, %d days left', (elapsed, expired, days) => {
    const e = entry('x', 'x', 0, deletedAt);
    expect(isExpired(e, deletedAt + elapsed)).toBe(expired);
    expect(daysLeft(deletedAt, deletedAt + elapsed)).toBe(days);
  });

  it('never expires a listed draft', () => {
    expect(isExpired(entry('x', 'x', 0), Number.MAX_SAFE_INTEGER)).toBe(false);
  });
});

describe('folder index', () => {
  it('reads damaged files part by part, and keys drafts by the last directory component', () => {
    expect(parseFolderIndex('not json')).toEqual({ folders: [], at: {} });
    expect(parseFolderIndex('{"folders":{},"at":{"k":"a","n":3}}')).toEqual({ folders: [], at: { k: 'a' } });
    const idx = parseFolderIndex('{"folders":[{"id":"a","name":"x"},{"name":"no id"}],"at":[]}');
    expect(idx).toEqual({ folders: [{ id: 'a', name: 'x', parentId: null, createdAt: 0 }], at: {} });
    expect(dirKey('C:\\Users\\u\\drafts\\abc\\')).toBe('abc');
    expect(folderOf(INDEX, '/x/drafts/d3')).toBe('b');
    expect(folderOf({ ...INDEX, at: { d1: 'vanished' } }, '/x/drafts/d1')).toBeNull();
  });

  it('pruning keeps only keys of drafts that exist, deleted ones included', () => {
    const pruned = pruneIndex(
      INDEX,
      ENTRIES.map((e) => e.dir),
    );
    expect(pruned.at).toEqual({ d2: 'a', d3: 'b', d4: 'a' });
    expect(pruned.folders).toBe(INDEX.folders);
  });

  it('removing a folder moves its sub-folders and drafts (deleted too) up one level', () => {
    const fromA = removeFolder(INDEX, 'a');
    expect(fromA.folders.map((f) => [f.id, f.parentId])).toEqual([
      ['b', null],
      ['c', null],
    ]);
    expect(fromA.at).toEqual({ d3: 'b' });
    const fromB = removeFolder(INDEX, 'b');
    expect(fromB.at).toEqual({ d2: 'a', d3: 'a', d4: 'a', gone: 'a' });
  });

  it('tells a sibling name clash apart from the folder itself and from other levels', () => {
    expect(siblingClash(INDEX, null, '花絮')).toBe(true);
    expect(siblingClash(INDEX, null, '花絮', 'c')).toBe(false);
    expect(siblingClash(INDEX, 'a', '花絮')).toBe(false);
  });
});

describe('names and times', () => {
  const now = new Date(2026, 11, 13, 15, 4).getTime();
  it('names a new draft after today, numbering clashes with listed drafts only', () => {
    expect(newDraftName(now, [])).toBe('12月13日');
    expect(newDraftName(now, ['12月13日'])).toBe('12月13日(2)');
    expect(newDraftName(now, ['12月13日', '12月13日(2)', '12月13日(4)'])).toBe('12月13日(3)');
    expect(newDraftName(new Date(2026, 0, 5).getTime(), [])).toBe('1月5日');
  });

  it.each([
    [new Date(2026, 11, 13, 0, 5), '今天 00:05'],
    [new Date(2026, 11, 12, 23, 59), '12/12 23:59'],
    [new Date(2026, 2, 1, 9, 7), '3/01 09:07'],
    [new Date(2025, 11, 31, 23, 0), '2025/12/31'],
    [new Date(2025, 0, 2, 8, 0), '2025/1/02'],
  ])('writes %s as %s', (when, text) => {
    expect(formatRowTime(when.getTime(), now)).toBe(text);
  });
});
