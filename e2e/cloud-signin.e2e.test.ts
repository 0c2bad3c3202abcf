import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Request } from 'playwright-core';
import type { Cloud } from './support/cloud';
import { requestCode, savedAuth, signIn, type CloudApp } from './support/cloud-app';
import { cloudSuite } from './support/cloud-suite';
import { startFaultyProxy, type FaultyProxy } from './support/faulty-proxy';
import { booted } from './support/page';

const suite = cloudSuite();
let cloud: Cloud;

beforeAll(() => {
  cloud = suite.cloud();
});

async function app(api?: string, root?: string): Promise<CloudApp> {
  return suite.open(api, root);
}

/** Calls the API the way any client would, outside the page. */
async function curl(path: string, token: string): Promise<number> {
  const res = await fetch(`${cloud.api}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  return res.status;
}

describe('signing in', () => {
  it('signs a new user in, asks for a nickname, and restores the sign-in after a restart', async () => {
    const a = await app();
    const { page } = a;
    expect(await page.textContent('#btn-login-name')).toBe('未登录');
    await page.click('[data-nav="cloud"]');
    // The cloud view of a guest opens the login dialog over its mask.
    await page.waitForSelector('#dlg-login[open]');
    expect(await page.isVisible('#login-mask')).toBe(true);
    expect(await page.textContent('#guest-text')).toBe('用手机号登录后，可以把草稿上传到云空间，和别人一起校对。');

    // A number written the way people write it.
    const code = await requestCode(page, cloud, '+86 138 0013 8000', '13800138000');
    expect(await page.textContent('#login-hint')).toBe('已发到 138****8000，短信开头是【朗拓】，5 分钟内有效。');
    expect(await page.textContent('#login-sms')).toMatch(/^(60|59) 秒后重发$/);
    expect(await page.isDisabled('#login-sms')).toBe(true);
    await page.fill('#login-code', code);

    await page.waitForSelector('#cloud-nick:not([hidden])');
    expect(await page.isHidden('#cloud-login')).toBe(true);
    expect(await page.textContent('#btn-account2')).toBe('起个昵称');
    expect(await page.textContent('#guest-login')).toBe('起个昵称');
    expect(await page.isHidden('#cloud-main')).toBe(true);
    expect(savedAuth(a)?.user.nickname ?? null).toBeNull();

    await page.fill('#nick-input', '   ');
    await page.click('#nick-go');
    expect(await page.textContent('#nick-err')).toBe('昵称要 1～12 个字');
    await page.fill('#nick-input', ' 小林 ');
    expect(await page.textContent('#nick-count')).toBe('2/12');
    await page.click('#nick-go');
    await page.waitForSelector('#dlg-login', { state: 'hidden' });
    expect(await page.isHidden('#login-mask')).toBe(true);
    await page.waitForSelector('#nav-spaces [data-space]');
    expect(await page.textContent('#nav-spaces [data-space]')).toBe('我的空间');
    expect(await page.textContent('#space-tag')).toBe('私人 · 只有自己');
    expect(await page.textContent('#btn-account')).toBe('小');
    expect(await page.getAttribute('#btn-account2', 'title')).toBe('点头像可以改昵称 · 13800138000');
    const saved = savedAuth(a)!;
    expect(saved.user.nickname).toBe('小林');

    // Restart: a new process and a new page find the sign-in and refresh it.
    await page.context().close();
    await a.host.stop();
    const b = await app(cloud.api, a.root);
    await b.page.waitForSelector('#btn-account2 b');
    expect(await b.page.textContent('#btn-account2 b')).toBe('小林');
    expect(savedAuth(b)!.token).toBe(saved.token);
  });

  it('keeps a wrong code for retyping, clears an expired one, and shows 429', async () => {
    const a = await app();
    const { page } = a;
    const phone = '13800138001';
    const code = await requestCode(page, cloud, phone, phone);
    const wrong = code === '0000' ? '1111' : '0000';
    await page.fill('#login-code', wrong);
    await page.waitForFunction(() => document.getElementById('login-err')!.textContent !== '');
    expect(await page.textContent('#login-err')).toBe('验证码不对');
    expect(await page.inputValue('#login-code')).toBe(wrong);
    // The same four digits again do not go out by themselves.
    await page.fill('#login-code', wrong);
    expect(await page.textContent('#login-err')).toBe('验证码不对');

    cloud.sql(`UPDATE sms_codes SET expires_at = 0 WHERE phone = '${phone}'`);
    await page.fill('#login-code', code);
    await page.waitForFunction(() => document.getElementById('login-err')!.textContent !== '验证码不对');
    expect(await page.textContent('#login-err')).toBe('验证码已失效，请重新获取');
    expect(await page.inputValue('#login-code')).toBe('');
    expect(savedAuth(a)).toBeNull();

    // A reload forgets the countdown; the service still refuses a second code this soon.
    await page.reload();
    await booted(page);
    await page.click('#btn-login-side');
    expect(await page.inputValue('#login-phone')).toBe(phone);
    await page.click('#login-sms');
    await page.click('#kv-local-check [data-act="ok"]');
    await page.waitForFunction(() => document.getElementById('login-err')!.textContent !== '');
    expect(await page.textContent('#login-err')).toMatch(/^请 \d+ 秒后再获取$/);
    expect(await page.textContent('#login-sms')).toBe('获取验证码');
  });

  it('closes on Escape, but not while the check is showing, and a dismissed check sends nothing', async () => {
    const a = await app();
    const { page } = a;
    await page.click('#btn-login-side');
    await page.fill('#login-phone', '138 0013 8002');
    const before = cloud.codesSent();
    await page.click('#login-sms');
    await page.waitForSelector('#kv-local-check');
    expect(await page.textContent('#login-sms')).toBe('安全验证…');
    // A script's click is not the user's.
    await page.evaluate(() => document.querySelector<HTMLElement>('#kv-local-check [data-act="ok"]')!.click());
    expect(await page.isVisible('#kv-local-check')).toBe(true);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#kv-local-check', { state: 'detached' });
    expect(await page.isVisible('#dlg-login')).toBe(true);
    expect(await page.textContent('#login-sms')).toBe('获取验证码');
    expect(cloud.codesSent()).toBe(before);
    await page.focus('#login-phone');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#dlg-login', { state: 'hidden' });
    expect(await page.isHidden('#login-mask')).toBe(true);
    await page.click('#btn-login-side');
    await page.fill('#login-phone', '23800138002');
    await page.click('#login-sms');
    expect(await page.textContent('#login-err')).toBe('请输入 11 位手机号');
    await page.click('#login-mask', { position: { x: 5, y: 5 } });
    await page.waitForSelector('#dlg-login', { state: 'hidden' });
  });
});

describe('the account', () => {
  it('changes the nickname, and signing out removes auth.json', async () => {
    const a = await app();
    const { page } = a;
    await signIn(page, cloud, '13800138003', '阿青');
    await page.click('#btn-account');
    expect(await page.textContent('#acct-info')).toBe('手机号 13800138003 · 普通');
    await page.fill('#acct-nick', '一二三四五六七八九十一二');
    await page.click('#acct-save');
    await page.waitForSelector('#dlg-account', { state: 'hidden' });
    expect(await page.textContent('#btn-account2 b')).toBe('一二三四五六七八九十一二');
    expect(savedAuth(a)!.user.nickname).toBe('一二三四五六七八九十一二');

    // The operator clears the nickname: the next request sends the user back to the gate.
    cloud.admin('clear-nickname', '13800138003');
    // A refresh still in flight may meet the gate first and put the mask over the page.
    await page.evaluate(() => document.querySelector<HTMLElement>('[data-nav="cloud"]')!.click());
    await page.waitForSelector('#cloud-nick:not([hidden])');
    expect(savedAuth(a)!.user.nickname).toBeNull();
    expect(await page.textContent('#btn-account2')).toBe('起个昵称');
    await page.fill('#nick-input', '阿青');
    await page.click('#nick-go');
    await page.waitForSelector('#dlg-login', { state: 'hidden' });
    await page.waitForSelector('#btn-account2 b');

    const token = savedAuth(a)!.token;
    await page.click('#btn-logout');
    await page.click('#cfm-btns .primary');
    await page.waitForSelector('#btn-login-name');
    expect(existsSync(join(a.host.dataDir, 'auth.json'))).toBe(false);
    expect(await page.isHidden('#nav-spaces')).toBe(true);
    expect(await curl('/me', token)).toBe(401);
  });

  it('deletes the account after saying what happens, signs out, and the old token is refused', async () => {
    const a = await app();
    const { page } = a;
    await signIn(page, cloud, '13800138004', '阿白');
    const token = savedAuth(a)!.token;
    await page.click('#btn-account');
    await page.click('#acct-delete');
    await page.waitForSelector('#dlg-confirm[open]');
    expect(await page.textContent('#cfm-title')).toBe('注销账号？');
    expect(await page.textContent('#cfm-desc')).toBe(
      '· 私人空间「我的空间」放进回收站 30 天后删除\n\n这个手机号的账号会整个注销，不只是这个 App。\n用同一个手机号重新登录会是一个新账号，不会自动拿回空间，需要找站长。',
    );
    // "取消" is first, and so the focused default.
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).textContent)).toBe('取消');
    await page.click('#cfm-btns >> text=注销');
    await page.waitForSelector('#btn-login-name');
    await page.click('[data-nav="cloud"]');
    await page.waitForSelector('#dlg-login[open]');
    await page.click('#login-x');
    expect(await page.textContent('#cloud-msg')).toBe('账号已注销。');
    expect(savedAuth(a)).toBeNull();
    expect(await curl('/me', token)).toBe(401);
  });
});

describe('the token', () => {
  it('adopts a renewed token, saves it and uses it from then on', async () => {
    const a = await app();
    const { page } = a;
    await signIn(page, cloud, '13800138005', '阿蓝');
    const first = savedAuth(a)!.token;
    // The service renews tokens older than a week.
    cloud.sql(`UPDATE tokens SET issued_at = issued_at - ${8 * 86_400_000}`);
    const sent: string[] = [];
    page.on('request', (r: Request) => {
      const auth = r.headers().authorization;
      if (r.url().startsWith(cloud.api) && auth) sent.push(auth.slice('Bearer '.length));
    });
    await page.click('[data-nav="local"]');
    await page.click('[data-nav="cloud"]');
    await expect.poll(() => savedAuth(a)!.token).not.toBe(first);
    const renewed = savedAuth(a)!.token;
    sent.length = 0;
    await page.click('[data-nav="local"]');
    await page.click('[data-nav="cloud"]');
    await expect.poll(() => sent.length).toBeGreaterThan(0);
    expect(new Set(sent)).toEqual(new Set([renewed]));
  });

  it('signs out once when the service refuses the token, whatever was in flight', async () => {
    const a = await app();
    const { page } = a;
    await signIn(page, cloud, '13800138006', '阿紫');
    // A public space, whose settings ask for its members and its invitation at once.
    const res = await fetch(`${cloud.api}/spaces`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${savedAuth(a)!.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: '紫苑' }),
    });
    expect(res.status).toBe(200);
    await page.click('[data-nav="cloud"]');
    await page.click('#nav-spaces >> text=紫苑');
    await page.waitForFunction(() => document.getElementById('space-name')!.textContent === '紫苑');
    const saves: string[] = [];
    page.on('request', (r: Request) => {
      if (r.url().endsWith('/ipc/auth_save')) saves.push(r.postData() ?? '');
    });
    const apiCalls: string[] = [];
    page.on('response', (r) => {
      if (r.url().startsWith(cloud.api) && r.request().method() !== 'OPTIONS') apiCalls.push(`${r.status()}`);
    });
    cloud.sql('DELETE FROM tokens');
    // The settings dialog of a space and the page's refresh ask several things at once.
    await page.evaluate(() => {
      document.getElementById('sp-settings')!.click();
      (document.querySelector('[data-nav="cloud"]') as HTMLElement).click();
    });
    await page.waitForSelector('#btn-login-name');
    await expect.poll(() => apiCalls.filter((s) => s === '401').length).toBeGreaterThan(2);
    expect(saves).toEqual([JSON.stringify({ content: null })]);
    expect(await page.textContent('#cloud-msg')).toBe('登录已失效，请重新登录');
    expect(savedAuth(a)).toBeNull();
  });
});

describe('bad answers', () => {
  let proxy: FaultyProxy;
  beforeAll(async () => {
    proxy = await startFaultyProxy(cloud.api);
  });
  afterAll(async () => {
    await proxy.close();
  });

  it('a service that is down ends in the network message', async () => {
    const a = await app('http://127.0.0.1:9/api/cut');
    await a.page.click('#btn-login-side');
    await a.page.fill('#login-phone', '13800138007');
    await a.page.fill('#login-code', '1234');
    await a.page.waitForFunction(() => document.getElementById('login-err')!.textContent !== '');
    expect(await a.page.textContent('#login-err')).toBe('连不上服务器，请检查网络');
    expect(await a.page.isDisabled('#login-go')).toBe(false);
  });

  it.each([
    [{ kind: 'html', status: 502 }, '服务器出错（HTTP 502）'],
    [{ kind: 'html', status: 200 }, '服务器的回答看不懂，请稍后再试'],
    [{ kind: 'json', status: 200, body: { token: 'abc' } }, '服务器的回答看不懂，请稍后再试'],
    [{ kind: 'json', status: 200, body: { token: '', user: { id: 'u' } } }, '服务器的回答看不懂，请稍后再试'],
    [{ kind: 'huge', bytes: 10 << 20 }, '服务器的回答看不懂，请稍后再试'],
  ] as const)('a login answered with %j shows %j and saves nothing', async (fault, message) => {
    const a = await app(proxy.api);
    proxy.spoil('POST', '/sms-login', fault);
    try {
      await a.page.click('#btn-login-side');
      await a.page.fill('#login-phone', '13800138008');
      await a.page.fill('#login-code', '1234');
      await a.page.waitForFunction(() => document.getElementById('login-err')!.textContent !== '');
      expect(await a.page.textContent('#login-err')).toBe(message);
      expect(savedAuth(a)).toBeNull();
      expect(await a.page.isVisible('#cloud-login')).toBe(true);
    } finally {
      proxy.spoil('POST', '/sms-login', null);
    }
  });

  it('a spaces list that is not a list keeps the page usable', async () => {
    const a = await app(proxy.api);
    await signIn(a.page, cloud, '13800138009', '阿灰');
    proxy.spoil('GET', '/spaces', { kind: 'json', status: 200, body: { spaces: 'nope' } });
    try {
      await a.page.click('[data-nav="local"]');
      await a.page.click('[data-nav="cloud"]');
      await a.page.waitForFunction(() => document.getElementById('cloud-msg')!.textContent !== '');
      expect(await a.page.textContent('#cloud-msg')).toBe('服务器的回答看不懂，请稍后再试');
      expect(savedAuth(a)!.user.nickname).toBe('阿灰');
    } finally {
      proxy.spoil('GET', '/spaces', null);
    }
    await a.page.click('[data-nav="local"]');
    await a.page.click('[data-nav="cloud"]');
    await a.page.waitForSelector('#cloud-msg', { state: 'hidden' });
    expect(await a.page.textContent('#space-name')).toBe('我的空间');
  });
});
