import { describe, expect, it } from 'vitest';
import { folderChain, isValidLocation, parseRecent, pushRecent, serializeRecent, subtreeIds } from './locations';
import { menuPosition } from './rowmenu';

const F = [
  { id: 'a', name: 'A', parentId: null },
  { id: 'b', name: 'B', parentId: 'a' },
  { id: 'c', name: 'C', parentId: 'b' },
  { id: 'x', name: 'X', parentId: 'y' },
  { id: 'y', name: 'Y', parentId: 'x' },
];

describe('folder paths', () => {
  it('walks up parent links and stops at a cycle', () => {
    expect(folderChain(F, 'c').map((f) => f.id)).toEqual(['a', 'b', 'c']);
    expect(folderChain(F, 'x').map((f) => f.id)).toEqual(['y', 'x']);
    expect(folderChain(F, null)).toEqual([]);
  });

  it('bans a folder together with everything inside it', () => {
    const ban = subtreeIds(F, 'b');
    expect([...ban].sort()).toEqual(['b', 'c']);
    expect(isValidLocation(F, null, ban)).toBe(true);
    expect(isValidLocation(F, 'a', ban)).toBe(true);
    expect(isValidLocation(F, 'c', ban)).toBe(false);
    expect(isValidLocation(F, 'deleted', ban)).toBe(false);
  });
});

describe('recent locations', () => {
  it('keeps three, newest first, moving a repeated choice to the front', () => {
    let list = pushRecent([], 'a');
    list = pushRecent(list, null);
    list = pushRecent(list, 'b');
    expect(pushRecent(list, 'a')).toEqual(['a', 'b', null]);
    expect(pushRecent(list, 'c')).toEqual(['c', 'b', null]);
  });

  it('stores the root as the empty string and reads anything odd as the root or nothing', () => {
    expect(serializeRecent(['a', null])).toBe('["a",""]');
    expect(parseRecent('["a","",3,null]')).toEqual(['a', null, null, null]);
    expect(parseRecent('{"a":1}')).toEqual([]);
    expect(parseRecent('oops')).toEqual([]);
    expect(parseRecent(null)).toEqual([]);
  });
});

describe('row menu placement', () => {
  const view = { width: 1180, height: 760 };
  const menu = { width: 150, height: 140 };
  it('opens at the pointer, or shifted to end 4 px inside the viewport', () => {
    expect(menuPosition(100, 200, menu, view)).toEqual({ left: 100, top: 200 });
    expect(menuPosition(1170, 750, menu, view)).toEqual({ left: 1026, top: 616 });
  });
});
