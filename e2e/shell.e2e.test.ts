import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp, type Agent } from './support/page';

let browser: Browser;
let host: ServedHost;
const pages = new Map<Agent, Page>();

async function app(agent: Agent): Promise<Page> {
  let page = pages.get(agent);
  if (!page) {
    page = await openApp(browser, host.url, agent);
    await booted(page);
    pages.set(agent, page);
  }
  return page;
}

beforeAll(async () => {
  // One after the other, so that a failed launch still leaves the host for afterAll to stop.
  host = await startHost();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const DIALOGS = [
  'dlg-export',
  'dlg-cover',
  'dlg-help',
  'dlg-transfers',
  'dlg-loc',
  'dlg-confirm',
  'dlg-pick-draft',
  'dlg-privacy',
  'dlg-policy',
  'dlg-login',
  'dlg-account',
  'dlg-space',
  'dlg-join',
  'dlg-newspace',
  'dlg-input',
];

describe('start', () => {
  it('reaches the home page with the local view selected', async () => {
    const page = await app('linux');
    expect(await page.title()).toBe('澄岚剪辑');
    expect(await page.evaluate(() => document.body.className)).toBe('linux');
    expect(await page.isVisible('#home')).toBe(true);
    expect(await page.isHidden('#editor')).toBe(true);
    expect(await page.isVisible('#view-local')).toBe(true);
    expect(await page.isHidden('#view-cloud')).toBe(true);
    expect(await page.getAttribute('[data-nav="local"]', 'class')).toContain('on');
    expect(await page.isVisible('#btn-new')).toBe(true);
  });

  it('holds every page element and every dialog as a dialog element', async () => {
    const page = await app('linux');
    const missing = await page.evaluate((ids) => {
      const want = [
        'home',
        'editor',
        'side-member',
        'nav-spaces',
        'btn-privacy',
        'icp-query',
        'view-local',
        'view-cloud',
        'save-state',
        'policy-body',
        'policy-close',
        'privacy-link',
        'privacy-agree',
        'privacy-decline',
        'login-mask',
      ];
      const absent = want.filter((id) => !document.getElementById(id));
      const notDialogs = ids.filter((id) => !(document.getElementById(id) instanceof HTMLDialogElement));
      const bars = ['.home-bar .win-ctl', '.ed-bar .win-ctl'].filter((s) => !document.querySelector(s));
      return [...absent, ...notDialogs, ...bars];
    }, DIALOGS);
    expect(missing).toEqual([]);
    expect(await page.textContent('#icp-query')).toBe('工信部备案查询');
  });
});

describe('navigation', () => {
  it('switches between the local and the cloud view', async () => {
    const page = await app('linux');
    await page.click('[data-nav="cloud"]');
    expect(await page.isVisible('#view-cloud')).toBe(true);
    expect(await page.isHidden('#view-local')).toBe(true);
    expect(await page.getAttribute('[data-nav="cloud"]', 'class')).toContain('on');
    expect(await page.getAttribute('[data-nav="local"]', 'class')).not.toContain('on');
    // Nobody is signed in: the cloud view asks for the sign-in over the whole window.
    await page.waitForSelector('#dlg-login[open]');
    await page.click('#login-x');
    await page.click('[data-nav="local"]');
    expect(await page.isVisible('#view-local')).toBe(true);
    expect(await page.isHidden('#view-cloud')).toBe(true);
    expect(await page.locator('[data-nav].on').count()).toBe(1);
  });

  it('closes a dialog from its data-close element', async () => {
    const page = await app('linux');
    await page.evaluate(() => (document.getElementById('dlg-help') as HTMLDialogElement).showModal());
    await page.click('#dlg-help [data-close]');
    expect(await page.evaluate(() => (document.getElementById('dlg-help') as HTMLDialogElement).open)).toBe(false);
  });
});

describe('window chrome', () => {
  it.each<Agent>(['linux', 'win'])('draws the window buttons on %s', async (agent) => {
    const page = await app(agent);
    const bars = await page.$$eval('.win-ctl', (boxes) =>
      boxes.map((box) => ({
        shown: getComputedStyle(box).display !== 'none',
        buttons: [...box.querySelectorAll('button')].map((b) => `${b.dataset.w}:${b.title}:${b.className}`),
      })),
    );
    expect(bars).toHaveLength(2);
    expect(bars[0]).toEqual({ shown: true, buttons: ['min:最小化:', 'max:最大化:', 'close:关闭:close'] });
    expect(bars[1]!.buttons).toEqual(bars[0]!.buttons);
    expect(await page.getAttribute('#save-state', 'title')).toBe('点右上角的 × 回到首页');
  });

  it('shows the restore button while the window is maximised', async () => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 760 } });
    await context.route('**/win/is_maximized', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: 'true' }),
    );
    const page = await context.newPage();
    await page.goto(host.url);
    await booted(page);
    await page.waitForSelector('.home-bar [data-w="max"][title="向下还原"]');
    const paths = await page.$$eval('[data-w="max"] path', (ps) => ps.map((p) => p.getAttribute('d')));
    // The restore glyph is two squares, one behind the other; the maximise glyph is one.
    expect(paths.map((d) => d?.match(/M/gi)?.length)).toEqual([2, 2]);
    await context.close();
  });

  it('leaves the window to the system on macOS', async () => {
    const page = await app('mac');
    expect(await page.evaluate(() => document.body.className)).toBe('mac');
    expect(await page.locator('.win-ctl button').count()).toBe(0);
    expect(await page.locator('.win-ctl').first().isHidden()).toBe(true);
    expect(await page.getAttribute('#save-state', 'title')).toBe('点左上角红色关闭按钮回到首页');
  });

  it('asks before closing and closes when nothing holds the window', async () => {
    const page = await app('linux');
    const ops: string[] = [];
    const onRequest = (r: { url(): string }) => {
      const m = /\/win\/(\w+)$/.exec(r.url());
      if (m) ops.push(m[1]!);
    };
    page.on('request', onRequest);
    const destroyed = page.waitForRequest(/\/win\/destroy$/);
    await page.click('.home-bar [data-w="close"]');
    await destroyed;
    page.off('request', onRequest);
    // The close request travels to the host and back as an event before the page decides.
    expect(ops).toEqual(['close', 'destroy']);
  });
});

describe('keys and labels on Windows', () => {
  it('writes shortcuts with key names', async () => {
    const page = await app('win');
    const cells = await page.$$eval('#dlg-help table.keys tr', (rows) =>
      rows.map((r) => r.firstElementChild?.textContent ?? ''),
    );
    expect(cells).toContain('Ctrl+Z / Ctrl+Shift+Z');
    expect(cells).toContain('Ctrl+/');
    expect(cells).toContain('Delete');
    expect(cells).toContain('Ctrl+= / Ctrl+-');
    expect(await page.textContent('#dlg-help')).toContain('Ctrl + 滚轮');
    const mac = await app('mac');
    expect(await mac.textContent('#dlg-help')).toContain('⇧⌘Z');
  });

  it('cancels the browser default of Ctrl+J but still hands it to the page', async () => {
    const page = await app('win');
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      document.addEventListener('keydown', (e) => seen.push(`${e.key}:${e.defaultPrevented}`));
    });
    await page.keyboard.press('Control+j');
    await page.keyboard.press('Control+a');
    expect(await page.evaluate(() => (window as unknown as { seen: string[] }).seen)).toEqual([
      'Control:false',
      'j:true',
      'Control:false',
      'a:false',
    ]);
  });
});

describe('context menu', () => {
  it('keeps the webview menu only where the user types', async () => {
    const kept = async (agent: Agent) =>
      (await app(agent)).evaluate(() =>
        ['home-search', 'view-local', 'btn-new'].map((id) =>
          document
            .getElementById(id)!
            .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
        ),
      );
    expect(await kept('linux')).toEqual([true, false, false]);
    expect(await kept('mac')).toEqual([true, true, true]);
  });
});

describe('legal block', () => {
  it('shows how to reach the policy when it cannot be fetched', async () => {
    const page = await app('linux');
    await page.click('#btn-privacy');
    await page.waitForSelector('#policy-body :text("需要联网才能查看隐私政策。")');
    expect(await page.textContent('#policy-body')).toContain('也可以用浏览器打开 127.0.0.1:9/cut-privacy/');
    await page.click('#policy-close');
    expect(await page.isHidden('#dlg-policy')).toBe(true);
  });

  it('shows only the text of a fetched policy page, nothing that runs or links', async () => {
    const page = await app('linux');
    const html = `<html><head><style>p{color:red}</style></head><body><nav>菜单</nav><main>
      <h1>隐私政策</h1><h2>一、我们收集的信息</h2>
      <p>正文<a href="https://example.invalid/x">链接文字</a>。</p>
      <script>window.ran = 1</script><img src="x" onerror="window.ran = 2">
      <p onclick="window.ran = 3" style="color:red">第二段</p></main></body></html>`;
    await page.route('**/ipc/http_get_text', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(html) }),
    );
    await page.click('#btn-privacy');
    await page.waitForSelector('#policy-body h2');
    const shown = await page.$eval('#policy-body', (el) => el.innerHTML.replace(/\s+/g, ' ').trim());
    expect(shown).toBe('<h2>一、我们收集的信息</h2> <p>正文链接文字。</p> <p>第二段</p>');
    await page.click('#policy-body p >> nth=1');
    expect(await page.evaluate(() => (window as unknown as { ran?: number }).ran)).toBeUndefined();
    await page.click('#policy-close');
    await page.unroute('**/ipc/http_get_text');
  });

  it('tells where to look when the system browser cannot be opened', async () => {
    const page = await app('linux');
    await page.route('**/ipc/open_icp_query', (route) =>
      route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: '没有浏览器' }),
    );
    const before = page.url();
    await page.click('#icp-query');
    await page.waitForSelector('#dlg-confirm[open]');
    expect(await page.textContent('#cfm-title')).toBe('备案查询');
    expect(await page.textContent('#cfm-desc')).toBe(
      '未能打开系统浏览器，请在浏览器中访问 https://beian.miit.gov.cn/ 查询。',
    );
    await page.click('#cfm-btns button');
    expect(page.url()).toBe(before);
    await page.unroute('**/ipc/open_icp_query');
  });
});
