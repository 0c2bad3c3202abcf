import { describe, expect, it } from 'vitest';
import { cloudSize, cloudTime, memberLabel } from './format';

const GIB = 1024 ** 3;

describe('cloudSize', () => {
  it.each([
    [0, '0 KB'],
    [-5, '0 KB'],
    [511, '0 KB'],
    [512, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1 MB'],
    [1.6 * 1024 * 1024, '2 MB'],
    [GIB - 1, '1024 MB'],
    [GIB, '1 GB'],
    [1.5 * GIB, '1.5 GB'],
    [1.04 * GIB, '1 GB'],
    [99.94 * GIB, '99.9 GB'],
    [150 * GIB, '150 GB'],
    [150.6 * GIB, '151 GB'],
    [5 * GIB, '5 GB'],
  ])('%d bytes is %s', (bytes, text) => expect(cloudSize(bytes)).toBe(text));
});

describe('memberLabel', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    [{ id: 'a', name: '小林', tail: '1234' }, '小林 · 1234'],
    [{ id: 'a', name: '小林', tail: '' }, '小林'],
    [{ id: 'a', name: null, tail: '1234' }, '已注销的用户'],
  ])('%j is %j', (m, text) => expect(memberLabel(m)).toBe(text));
});

describe('cloudTime', () => {
  const now = new Date(2026, 11, 13, 12, 0).getTime();
  it.each([
    [new Date(2026, 2, 5, 8, 7).getTime(), '3/05 08:07'],
    [new Date(2026, 2, 5, 8, 7).toISOString(), '3/05 08:07'],
    [String(new Date(2026, 10, 25, 23, 59).getTime()), '11/25 23:59'],
    [new Date(2025, 11, 31, 0, 0).toISOString(), '2025/12/31 00:00'],
    ['不是时间', ''],
    [null, ''],
  ])('%j reads %j', (t, text) => expect(cloudTime(t, now)).toBe(text));
});
