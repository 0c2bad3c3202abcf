import { describe, expect, it } from 'vitest';
import {
  allowance,
  capacity,
  deletionLines,
  expiryChip,
  extractJoinCode,
  folderPathText,
  spacedCode,
} from './spaces-model';
import type { Invite, SpaceSummary } from './types';

const space = (kind: string, role: string, deletedAt: string | null = null): SpaceSummary => ({
  id: `${kind}${role}${deletedAt}`,
  name: 'x',
  kind,
  role,
  enabled: true,
  deletedAt,
});

describe('join codes', () => {
  it.each([
    ['12345678', '12345678'],
    ['1234-5678', '12345678'],
    ['1234 5678', '12345678'],
    ['  １２３４ ５６７８ ', '12345678'],
    ['123456789', '12345678'],
    ['http://127.0.0.1:8787/cut-join/87654321', '87654321'],
    ['https://other.example.org/cut-join/87654321?x=1', '87654321'],
    ['1234567', ''],
    ['邀请码', ''],
  ])('%j gives %j', (text, code) => expect(extractJoinCode(text)).toBe(code));

  it('shows the code as four digits, a space and the rest', () => {
    expect(spacedCode('12345678')).toBe('1234 5678');
  });
});

describe('public-space allowance', () => {
  it('counts owned public spaces that are not deleted against the plan, 1 when absent', () => {
    const list = [
      space('private', 'owner'),
      space('shared', 'owner'),
      space('shared', 'owner', '2026-01-01'),
      space('shared', 'member'),
    ];
    expect(allowance(list, { maxSharedSpaces: 3 })).toEqual({ count: 1, max: 3 });
    expect(allowance(list, null)).toEqual({ count: 1, max: 1 });
  });
});

describe('expiry chips', () => {
  const now = Date.UTC(2026, 0, 1);
  const inv = (days: number | null): Invite => ({
    code: '12345678',
    url: '',
    uses: 0,
    expiresAt: days === null ? null : new Date(now + days * 86_400_000).toISOString(),
  });
  it.each([
    [null, 7],
    [inv(null), null],
    [inv(0.5), 1],
    [inv(-2), 1],
    [inv(1), 1],
    [inv(3), 7],
    [inv(7), 7],
    [inv(20), 30],
  ] as const)('%j selects %j', (invite, chip) => expect(expiryChip(invite, now)).toBe(chip));
});

describe('capacity', () => {
  it('fills up to 100 % and turns full from 95 %', () => {
    expect(capacity(95, 100)).toMatchObject({ pct: 95, full: true });
    expect(capacity(94, 100)).toMatchObject({ pct: 94, full: false });
    expect(capacity(300, 100)).toMatchObject({ pct: 100, full: true });
    expect(capacity(5, 0)).toMatchObject({ pct: 0, full: false });
  });
});

describe('account deletion text', () => {
  it('has only the two fixed sentences when nothing is owned or joined', () => {
    expect(deletionLines({ owned: [], joined: [] })).toEqual([
      '这个手机号的账号会整个注销，不只是这个 App。',
      '用同一个手机号重新登录会是一个新账号，不会自动拿回空间，需要找站长。',
    ]);
  });
  it('says what happens to each space, then a blank line', () => {
    const lines = deletionLines({
      owned: [
        { kind: 'private', name: '我的空间', action: 'trash' },
        { kind: 'shared', name: '茶苑', action: 'transfer', to: { id: 'b', name: '小林', tail: '5678' } },
      ],
      joined: ['甲', '乙'],
    });
    expect(lines.slice(0, 4)).toEqual([
      '· 私人空间「我的空间」放进回收站 30 天后删除',
      '· 公共空间「茶苑」里还有别人，会转给最早加入的 小林 · 5678',
      '· 你会退出加入的 2 个空间（甲、乙）',
      '',
    ]);
  });
});

describe('folder path text', () => {
  it('walks up to the top, stops at a cycle, and names the space', () => {
    const folders = [
      { id: 'a', name: '甲', parentId: null },
      { id: 'b', name: '乙', parentId: 'a' },
      { id: 'c', name: '丙', parentId: 'd' },
      { id: 'd', name: '丁', parentId: 'c' },
    ];
    expect(folderPathText({ name: '茶苑', folders }, 'b')).toBe('茶苑 › 甲 › 乙');
    expect(folderPathText({ name: '茶苑', folders }, 'b', false)).toBe('甲 › 乙');
    expect(folderPathText(null, null)).toBe('云空间');
    expect(folderPathText({ name: '茶苑', folders }, 'c')).toBe('茶苑 › 丁 › 丙');
  });
});
