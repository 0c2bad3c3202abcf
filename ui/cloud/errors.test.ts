import { describe, expect, it } from 'vitest';
import { classifyFailure, type FailureContext } from './errors';

const signedIn: FailureContext = { authorised: true, hasNickname: true };
const login: FailureContext = { authorised: false, hasNickname: true };
const noNick: FailureContext = { authorised: true, hasNickname: false };
const nickBody = { error: '请先起个昵称', details: { needNickname: true } };

describe('a failed answer becomes one message and at most one change to the sign-in', () => {
  it.each([
    // status, body, context, message, action, details
    [0, null, signedIn, '连不上服务器，请检查网络', 'none', undefined],
    [429, { error: '请 42 秒后再获取', details: { wait: 42 } }, login, '请 42 秒后再获取', 'none', undefined],
    [429, null, signedIn, '操作太频繁，请稍后再试', 'none', undefined],
    [429, { error: '' }, signedIn, '操作太频繁，请稍后再试', 'none', undefined],
    [401, { error: 'token expired', details: { x: 1 } }, signedIn, '登录已失效，请重新登录', 'sign-out', undefined],
    [401, { error: '验证码不对' }, login, '验证码不对', 'none', undefined],
    [401, null, login, '服务器出错（HTTP 401）', 'none', undefined],
    [403, nickBody, signedIn, '请先起个昵称', 'clear-nickname', { needNickname: true }],
    [403, nickBody, noNick, '请先起个昵称', 'none', { needNickname: true }],
    [403, { error: '只有所有者可以这样做' }, signedIn, '只有所有者可以这样做', 'none', undefined],
    [403, { error: 'x', details: { needNickname: 'yes' } }, signedIn, 'x', 'none', { needNickname: 'yes' }],
    [403, null, signedIn, '服务器出错（HTTP 403）', 'none', undefined],
    [404, { error: '空间不存在' }, signedIn, '空间不存在', 'none', undefined],
    [
      409,
      {
        error: '有新版本',
        details: {
          version: 3,
          updatedAt: '2026-01-01T00:00:00.000Z',
          updatedBy: { id: 'u', name: '甲', tail: '1234' },
        },
      },
      signedIn,
      '有新版本',
      'none',
      { version: 3, updatedAt: '2026-01-01T00:00:00.000Z', updatedBy: { id: 'u', name: '甲', tail: '1234' } },
    ],
    [409, { error: '缺文件', details: { missing: ['a.mp3'] } }, signedIn, '缺文件', 'none', { missing: ['a.mp3'] }],
    [
      413,
      { error: '空间满了', details: { quota: 100, used: 90, need: 20 } },
      signedIn,
      '空间满了',
      'none',
      { quota: 100, used: 90, need: 20 },
    ],
    [500, { error: '存储读不出来', details: { open: true } }, signedIn, '存储读不出来', 'none', { open: true }],
    // A proxy's HTML page parses as nothing.
    [502, null, signedIn, '服务器出错（HTTP 502）', 'none', undefined],
    [500, ['not', 'an', 'object'], signedIn, '服务器出错（HTTP 500）', 'none', undefined],
    [400, { error: 42 }, signedIn, '服务器出错（HTTP 400）', 'none', undefined],
  ] as const)('%i %j (%o)', (status, body, ctx, message, action, details) => {
    const f = classifyFailure(status, body, ctx);
    expect(f).toEqual({ status, message, action, ...(details !== undefined ? { details } : {}) });
  });
});
