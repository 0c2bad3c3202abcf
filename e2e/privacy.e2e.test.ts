import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';

let browser: Browser;
let host: ServedHost | undefined;

beforeAll(async () => {
  browser = await launchChromium();
});

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

afterAll(async () => {
  await browser?.close();
});

describe('privacy consent on a tablet', () => {
  it('asks once, cannot be escaped, and records the agreement', async () => {
    host = await startHost();
    const page = await openApp(browser, host.url, 'ipad');
    await page.waitForSelector('#dlg-privacy[open]');
    expect(await page.evaluate(() => document.body.className)).toBe('ipad tablet');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    expect(await page.isVisible('#dlg-privacy')).toBe(true);
    expect(await page.evaluate(() => document.body.dataset.booted)).toBeUndefined();

    await page.click('#privacy-agree');
    await booted(page);
    expect(await page.isHidden('#dlg-privacy')).toBe(true);
    const file = join(host.dataDir, 'privacy.json');
    const record = JSON.parse(readFileSync(file, 'utf8')) as Record<string, string>;
    expect(Object.keys(record)).toEqual(['agreedAt']);
    expect(Math.abs(Date.parse(record.agreedAt!) - Date.now())).toBeLessThan(60_000);

    await page.reload();
    await booted(page);
    expect(await page.isHidden('#dlg-privacy')).toBe(true);
  });

  it('ends the application when refused', async () => {
    host = await startHost();
    const page = await openApp(browser, host.url, 'ipad');
    await page.waitForSelector('#dlg-privacy[open]');
    await page.click('#privacy-decline');
    expect(await host.exited).toBe(0);
    expect(existsSync(join(host.dataDir, 'privacy.json'))).toBe(false);
  });

  it('is not asked on the desktop', async () => {
    host = await startHost();
    const page = await openApp(browser, host.url, 'linux');
    await booted(page);
    expect(await page.isHidden('#dlg-privacy')).toBe(true);
  });
});
