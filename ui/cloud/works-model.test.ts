import { describe, expect, it } from 'vitest';
import type { Folder, Work } from './types';
import {
  actionBar,
  binDaysLeft,
  bulkDeleteQuestion,
  bulkMoveStart,
  crumbs,
  folderTime,
  listingKey,
  noPicks,
  pickAllLabel,
  prunePicks,
  purgeQuestion,
  shownItems,
  sizeText,
  typeText,
  workActions,
  type Filter,
  type Picks,
  type Sort,
  type SpaceLike,
  type View,
} from './works-model';

const DAY = 86_400_000;
const T0 = Date.UTC(2025, 2, 1);

const folder = (id: string, name: string, parentId: string | null = null, updatedAt = T0): Folder => ({
  id,
  name,
  parentId,
  updatedAt,
});

const work = (id: string, name: string, over: Partial<Work> = {}): Work => ({
  id,
  name,
  folderId: null,
  version: 1,
  size: 1000,
  updatedAt: T0,
  deletedAt: null,
  ...over,
});

// 季 > 第一季 > 花絮; 资料 at the root.
const space: SpaceLike = {
  id: 's1',
  name: '我的空间',
  folders: [folder('f2', '资料'), folder('f1', '季'), folder('f1a', '第一季', 'f1'), folder('f1b', '花絮', 'f1a')],
  works: [
    work('w10', '第10集', { size: 5000, updatedAt: T0 + 3 }),
    work('w2', '第2集', { size: 9000, updatedAt: T0 + 1 }),
    work('w1', '第1集', { size: 10, updatedAt: T0 + 2, folderId: 'f1a' }),
    work('wd', '第3集 旧', { deletedAt: T0 + 5 * DAY, folderId: 'f1b' }),
    work('wd2', '废稿', { deletedAt: T0 + 9 * DAY }),
    work('wf', '花絮剪辑', { folderId: 'f1b', updatedAt: T0 + 7 }),
  ],
};

const at = (over: Partial<View> = {}): View => ({ bin: false, folder: null, search: '', ...over });
const names = (v: View, sort: Sort = 'time', filter: Filter = 'all') => {
  const s = shownItems(space, v, sort, filter);
  return [...s.folders.map((f) => f.name), ...s.works.map((w) => w.name)];
};

describe('what a listing shows, and in which order', () => {
  it.each<[string, View, Sort, Filter, string[]]>([
    [
      'the root by time: folders in the space order, works newest first',
      at(),
      'time',
      'all',
      ['资料', '季', '第10集', '第2集'],
    ],
    ['digit runs compare by value', at(), 'name', 'all', ['季', '资料', '第2集', '第10集']],
    ['size: largest first, folders untouched', at(), 'size', 'all', ['资料', '季', '第2集', '第10集']],
    ['one folder down', at({ folder: 'f1a' }), 'time', 'all', ['花絮', '第1集']],
    ['only drafts', at(), 'time', 'draft', ['第10集', '第2集']],
    ['only folders', at(), 'time', 'folder', ['资料', '季']],
    ['searching every depth, live works only', at({ search: ' 花絮 ' }), 'time', 'all', ['花絮', '花絮剪辑']],
    ['the bin by deletion time, no folders', at({ bin: true }), 'time', 'all', ['废稿', '第3集 旧']],
    [
      'the bin ignores the folder and the search',
      at({ bin: true, folder: 'f2', search: '废' }),
      'name',
      'all',
      ['第3集 旧', '废稿'],
    ],
  ])('%s', (_, v, sort, filter, expected) => {
    expect(names(v, sort, filter)).toEqual(expected);
  });

  it('dates a folder by the newest live work anywhere below it', () => {
    expect(folderTime(space, space.folders[1]!)).toBe(T0 + 7);
    // The binned work below is newer still, but does not count.
    const binnedNewer = {
      ...space,
      works: [...space.works, work('x', 'x', { folderId: 'f1b', updatedAt: T0 + 99, deletedAt: T0 })],
    };
    expect(folderTime(binnedNewer, space.folders[1]!)).toBe(T0 + 7);
    expect(folderTime(space, space.folders[0]!)).toBe(T0);
  });

  it('draws crumbs for the bin, a search, and a folder path', () => {
    const chain = [space.folders[1]!, space.folders[2]!];
    expect(crumbs(space, at({ bin: true, search: 'x' }), chain)).toEqual([{ kind: 'here', text: '回收站' }]);
    expect(crumbs(space, at({ search: ' 集 ' }), chain)).toEqual([{ kind: 'here', text: '搜索「集」' }]);
    expect(crumbs(space, at({ folder: 'f1a' }), chain)).toEqual([
      { kind: 'link', text: '我的空间', folder: null },
      { kind: 'link', text: '季', folder: 'f1' },
      { kind: 'link', text: '第一季', folder: 'f1a' },
    ]);
  });

  it('a listing is the same one whatever the spaces around the search text', () => {
    expect(listingKey('s1', at({ search: '集 ' }))).toBe(listingKey('s1', at({ search: ' 集' })));
    expect(listingKey('s1', at())).not.toBe(listingKey('s1', at({ bin: true })));
    expect(listingKey('s1', at())).not.toBe(listingKey('s2', at()));
  });
});

describe('a work row', () => {
  it.each<[string, Partial<Work>, boolean, string[]]>([
    ['a committed work, changeable', {}, true, ['down', 'rename', 'move', 'del']],
    ['a committed work, disabled space', {}, false, ['down']],
    ['still uploading', { version: 0 }, true, []],
    ['in the bin', { deletedAt: T0 }, true, ['restore', 'purge']],
    ['in the bin of a disabled space', { deletedAt: T0 }, false, []],
  ])('%s', (_, over, changeable, expected) => {
    expect(workActions(work('w', 'w', over), changeable).map(([a]) => a)).toEqual(expected);
  });

  it.each<[number, number, string, string]>([
    [0, 500, '草稿', '–'],
    [1, 600, '草稿', '1 KB'],
    [2, 3 * 1024 * 1024, '草稿 · 第 2 版', '3 MB'],
  ])('version %i of %i bytes reads %s, %s', (version, size, type, sizeLabel) => {
    const w = work('w', 'w', { version, size });
    expect([typeText(w), sizeText(w)]).toEqual([type, sizeLabel]);
  });

  it.each<[number, number]>([
    [0, 30],
    [DAY - 1, 30],
    [DAY, 29],
    [29 * DAY + 5, 1],
    [40 * DAY, 0],
  ])('binned %i ms ago, %i days are left', (ago, left) => {
    expect(binDaysLeft(new Date(T0).toISOString(), T0 + ago)).toBe(left);
  });
});

describe('pick mode', () => {
  const picks = (folders: string[], works: string[]): Picks => ({ folders: new Set(folders), works: new Set(works) });
  const shown = (p: Picks, bin: boolean, changeable: boolean) =>
    Object.entries(actionBar(p, bin, changeable))
      .filter(([, b]) => b.shown)
      .map(([k, b]) => (b.enabled ? k : `${k}×`));

  it.each<[string, Picks, boolean, boolean, string[]]>([
    ['one work', picks([], ['a']), false, true, ['down', 'rename', 'move', 'del']],
    ['two works', picks([], ['a', 'b']), false, true, ['down', 'rename×', 'move', 'del']],
    ['a folder and a work', picks(['f'], ['a']), false, true, ['down×', 'rename×', 'move', 'del']],
    ['nothing', noPicks(), false, true, ['down×', 'rename×', 'move×', 'del×']],
    ['a disabled space', picks([], ['a']), false, false, ['down']],
    ['the bin', picks([], ['a']), true, true, ['restore', 'purge']],
    ['the bin of a disabled space', picks([], ['a']), true, false, []],
  ])('the bar for %s', (_, p, bin, changeable, expected) => {
    expect(shown(p, bin, changeable)).toEqual(expected);
  });

  it('drops picks that are gone and offers "全不选" only when all are picked', () => {
    const pickable = picks(['f'], ['a', 'b']);
    expect(prunePicks(picks(['f', 'g'], ['a', 'z']), pickable)).toEqual(picks(['f'], ['a']));
    expect(pickAllLabel(picks(['f'], ['a', 'b']), pickable)).toBe('全不选');
    expect(pickAllLabel(picks(['f'], ['a']), pickable)).toBe('全选');
    expect(pickAllLabel(noPicks(), noPicks())).toBe('全选');
  });

  it('starts a bulk move at the first folder parent, else the first work folder, else the root', () => {
    expect(bulkMoveStart([folder('x', 'x', 'p')], [work('w', 'w', { folderId: 'q' })])).toBe('p');
    expect(bulkMoveStart([folder('x', 'x')], [work('w', 'w', { folderId: 'q' })])).toBe('q');
    expect(bulkMoveStart([], [])).toBeNull();
  });

  it('words the delete and purge questions by what is picked', () => {
    const f = folder('f', '素材');
    const w = work('w', '访谈', { size: 3 * 1024 * 1024 });
    expect(bulkDeleteQuestion([], [w])).toEqual({
      title: '确认移至回收站？',
      desc: '作品进回收站，保留 30 天。本机已经下载的草稿不受影响。',
    });
    expect(bulkDeleteQuestion([f], [])).toEqual({ title: '确认删除文件夹「素材」？', desc: '只能删除空文件夹。' });
    expect(bulkDeleteQuestion([f], [w, w]).title).toBe('确认删除这 3 项？');
    expect(bulkDeleteQuestion([f], [w]).desc).toBe(
      '作品进回收站，保留 30 天。本机已经下载的草稿不受影响。\n只能删除空文件夹。',
    );
    expect(purgeQuestion([w])).toEqual({
      title: '彻底删除「访谈」？',
      desc: '马上从云空间删掉，不能恢复，腾出 3 MB。本机已经下载的草稿不受影响。',
    });
    expect(purgeQuestion([w, w]).title).toBe('彻底删除这 2 个作品？');
    expect(purgeQuestion([w, w]).desc).toContain('腾出 6 MB');
  });
});
