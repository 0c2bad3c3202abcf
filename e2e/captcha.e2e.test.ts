// The vendor captcha loader against a stand-in for the vendor's script, served on 127.0.0.1: it
// defines the global the widget defines and shows its popup when its button is clicked.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { startHarness, type HarnessServer } from './support/harness-server';

// `popup` decides whether a click on the widget's button shows the popup.
const standIn = (popup: boolean) => `
window.standIn = { clicks: 0, options: null, config: window.AliyunCaptchaConfig };
window.initAliyunCaptcha = function (options) {
  window.standIn.options = options;
  document.querySelector(options.button).addEventListener('click', function () {
    window.standIn.clicks++;
    if (!${popup}) return;
    var w = document.createElement('div');
    w.id = 'aliyunCaptcha-window-popup';
    w.className = 'window-show';
    document.body.appendChild(w);
  });
};`;

let server: HarnessServer;
let browser: Browser;

beforeAll(async () => {
  server = await startHarness(join(process.cwd(), 'e2e', 'support', 'captcha-harness.ts'), {
    '/vendor-ok.js': { type: 'text/javascript', body: standIn(true) },
    '/vendor-silent.js': { type: 'text/javascript', body: standIn(false) },
    '/vendor-empty.js': { type: 'text/javascript', body: '/* defines nothing */' },
  });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => 'kv' in window);
  return page;
}

const outcome = (page: Page) =>
  page.evaluate(() => ({ ...(window as unknown as { kv: { outcome: object } }).kv.outcome }));
const start = (page: Page, path: string) =>
  page.evaluate(
    (u) => (window as unknown as { kv: { start(u: string): void } }).kv.start(u),
    server.url + path.slice(1),
  );

it('loads the widget, opens its popup and completes with the value of a success', async () => {
  const page = await open();
  await start(page, '/vendor-ok.js');
  await page.waitForSelector('#aliyunCaptcha-window-popup', { state: 'attached' });
  const seen = await page.evaluate(() => {
    const s = (window as unknown as { standIn: { clicks: number; config: unknown; options: Record<string, unknown> } })
      .standIn;
    return { clicks: s.clicks, config: s.config, options: JSON.parse(JSON.stringify(s.options)) };
  });
  expect(seen.clicks).toBe(1);
  expect(seen.config).toEqual({ region: 'cn', prefix: 'kvtest' });
  expect(seen.options).toEqual({
    SceneId: 'scene-1',
    prefix: 'kvtest',
    mode: 'popup',
    element: '#kv-captcha',
    button: '#kv-captcha-btn',
    slideStyle: { width: 320, height: 44 },
    language: 'cn',
  });
  expect(
    await page.evaluate(() => (window as unknown as { kv: { captchaShowing(): boolean } }).kv.captchaShowing()),
  ).toBe(true);
  const btn = await page.$eval('#kv-captcha-btn', (b) => ({
    type: (b as HTMLButtonElement).type,
    tab: (b as HTMLElement).tabIndex,
  }));
  expect(btn).toEqual({ type: 'button', tab: -1 });
  await page.evaluate(() => {
    const o = (window as unknown as { standIn: { options: { fail(): void; success(v: string): void } } }).standIn
      .options;
    o.fail();
    o.success('vendor-value');
    o.success('second');
  });
  expect(await outcome(page)).toEqual({ value: 'vendor-value' });

  // Loaded once: a second run uses the global already there.
  await start(page, '/vendor-ok.js');
  await page.evaluate(() =>
    (window as unknown as { standIn: { options: { onClose(r: string): void } } }).standIn.options.onClose(
      'userDismiss',
    ),
  );
  await expect.poll(() => outcome(page)).toEqual({ value: null });
  const scripts = await page.evaluate(() => (window as unknown as { kv: { scripts(): string[] } }).kv.scripts());
  expect(scripts.filter((s) => s.endsWith('/vendor-ok.js'))).toHaveLength(1);
  await page.close();
});

it('gives up after five clicks that open no popup', async () => {
  const page = await open();
  await start(page, '/vendor-silent.js');
  await expect
    .poll(() => outcome(page), { timeout: 20_000, interval: 500 })
    .toEqual({
      error: '安全验证加载不出来，请检查网络后再试',
    });
  expect(await page.evaluate(() => (window as unknown as { standIn: { clicks: number } }).standIn.clicks)).toBe(5);
  await page.close();
});

it('fails on a script that does not load or defines nothing, and tries again next time', async () => {
  const page = await open();
  await start(page, '/vendor-missing.js');
  await expect.poll(() => outcome(page)).toEqual({ error: '安全验证加载不出来，请检查网络后再试' });
  const scripts = () => page.evaluate(() => (window as unknown as { kv: { scripts(): string[] } }).kv.scripts());
  expect((await scripts()).some((s) => s.endsWith('/vendor-missing.js'))).toBe(false);
  await start(page, '/vendor-empty.js');
  await expect.poll(() => outcome(page)).toEqual({ error: '安全验证加载不出来，请检查网络后再试' });
  // The failed load is forgotten: the next run loads a working script.
  await start(page, '/vendor-ok.js');
  await page.waitForSelector('#aliyunCaptcha-window-popup', { state: 'attached' });
  await page.close();
});
