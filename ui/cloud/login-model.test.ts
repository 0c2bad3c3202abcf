import { describe, expect, it } from 'vitest';
import {
  askForCode,
  autoSubmits,
  beginLogin,
  captchaEnded,
  checkNickname,
  cleanCode,
  codeFailed,
  codeSent,
  initialLogin,
  loginFailed,
  loginSucceeded,
  normalizePhone,
  sentHint,
  smsButton,
  type LoginModel,
} from './login-model';

// A tiny script language: each step changes the model, `at(ms)` reads the button then.
const T0 = 1_000_000;
const label = (m: LoginModel, ms: number) => smsButton(m, T0 + ms);

describe('phone numbers', () => {
  it.each([
    ['13812345678', '13812345678'],
    ['+86 138 1234 5678', '13812345678'],
    ['86-138-1234-5678', '13812345678'],
    ['８６ １３８ １２３４ ５６７８', '13812345678'],
    ['+86 138 1234 567', null],
    ['+8613812345', null],
    ['23812345678', null],
    ['138123456789', null],
    ['', null],
  ])('%j is %j', (text, phone) => expect(normalizePhone(text)).toBe(phone));

  it('masks the middle digits in the sent hint', () => {
    expect(sentHint('13812345678')).toBe('已发到 138****5678，短信开头是【朗拓】，5 分钟内有效。');
  });
});

describe('asking for a code', () => {
  it('refuses a bad phone, then runs captcha, sending and a countdown from the interval', () => {
    let m = initialLogin();
    expect(askForCode(m, '138', T0).error).toBe('请输入 11 位手机号');
    expect(label(m, 0)).toEqual({ label: '获取验证码', disabled: false });

    const step = askForCode(m, '+86 13812345678', T0);
    expect(step.phone).toBe('13812345678');
    m = step.state;
    expect(label(m, 0)).toEqual({ label: '安全验证…', disabled: true });
    m = captchaEnded(m, 'token');
    expect(label(m, 0)).toEqual({ label: '正在发送…', disabled: true });
    m = codeSent(m, 59.6, T0);
    expect(label(m, 0)).toEqual({ label: '60 秒后重发', disabled: true });
    expect(label(m, 999)).toEqual({ label: '60 秒后重发', disabled: true });
    expect(label(m, 1000)).toEqual({ label: '59 秒后重发', disabled: true });
    expect(label(m, 59_000)).toEqual({ label: '1 秒后重发', disabled: true });
    expect(label(m, 60_000)).toEqual({ label: '重新获取', disabled: false });
    // While it runs, the button does nothing.
    expect(askForCode(m, '13812345678', T0 + 30_000).phone).toBeUndefined();
    expect(askForCode(m, '13812345678', T0 + 60_000).phone).toBe('13812345678');
  });

  it('uses 60 s without an interval and at least 1 s', () => {
    expect(label(codeSent(initialLogin(), undefined, T0), 0).label).toBe('60 秒后重发');
    expect(label(codeSent(initialLogin(), 0.2, T0), 0).label).toBe('1 秒后重发');
    expect(label(codeSent(initialLogin(), 0.2, T0), 1000).label).toBe('重新获取');
  });

  it('returns to its label after a dismissed captcha or a failed request', () => {
    let m = askForCode(initialLogin(), '13812345678', T0).state;
    m = captchaEnded(m, null);
    expect(label(m, 0)).toEqual({ label: '获取验证码', disabled: false });
    m = codeSent(captchaEnded(askForCode(m, '13812345678', T0).state, 'v'), 1, T0);
    m = codeFailed(captchaEnded(askForCode(m, '13812345678', T0 + 5000).state, 'v'));
    expect(label(m, 5000)).toEqual({ label: '重新获取', disabled: false });
  });
});

describe('logging in', () => {
  it('submits the fourth digit once, and the same code again only by the button', () => {
    let m = codeSent(initialLogin(), 60, T0);
    expect(cleanCode('1a2 3-45')).toBe('1234');
    expect(autoSubmits(m, '13812345678', '123')).toBe(false);
    expect(autoSubmits(m, '1381234567', '1234')).toBe(false);
    expect(autoSubmits(m, '13812345678', '1234')).toBe(true);
    const first = beginLogin(m, '13812345678', '1234');
    expect(first).toMatchObject({ phone: '13812345678', code: '1234' });
    m = first.state;
    // A second submission while the first is in flight is dropped.
    expect(beginLogin(m, '13812345678', '1234').code).toBeUndefined();
    const failed = loginFailed(m, 400, '验证码不对');
    expect(failed.clearCode).toBe(false);
    m = failed.state;
    expect(autoSubmits(m, '13812345678', '1234')).toBe(false);
    expect(autoSubmits(m, '13812345678', '1235')).toBe(true);
    expect(beginLogin(m, '13812345678', '1234').code).toBe('1234');
  });

  it('clears the code after 429 or when it must be asked for again', () => {
    const m = beginLogin(initialLogin(), '13812345678', '1234').state;
    expect(loginFailed(m, 429, '操作太频繁，请稍后再试').clearCode).toBe(true);
    expect(loginFailed(m, 400, '验证码已失效，请重新获取').clearCode).toBe(true);
    expect(loginFailed(m, 0, '连不上服务器，请检查网络').clearCode).toBe(false);
  });

  it('checks phone and code before anything is sent', () => {
    expect(beginLogin(initialLogin(), '', '1234').error).toBe('请输入 11 位手机号');
    expect(beginLogin(initialLogin(), '13812345678', '123').error).toBe('请输入短信里的 4 位验证码');
  });

  it('a successful login resets the countdown and the sent flag', () => {
    let m = codeSent(initialLogin(), 60, T0);
    m = loginSucceeded(beginLogin(m, '13812345678', '1234').state);
    expect(label(m, 1000)).toEqual({ label: '获取验证码', disabled: false });
    expect(m.inFlight).toBe(false);
    expect(autoSubmits(m, '13812345678', '1234')).toBe(true);
  });
});

describe('nicknames', () => {
  it.each([
    ['  小林  ', { nickname: '小林' }],
    ['', { error: '昵称要 1～12 个字' }],
    ['   ', { error: '昵称要 1～12 个字' }],
    ['一二三四五六七八九十一二', { nickname: '一二三四五六七八九十一二' }],
    ['一二三四五六七八九十一二三', { error: '昵称要 1～12 个字' }],
    ['😀'.repeat(12), { nickname: '😀'.repeat(12) }],
  ])('%j gives %j', (text, result) => expect(checkNickname(text)).toEqual(result));
});
