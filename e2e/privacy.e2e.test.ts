import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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

describe('a tablet that has agreed', () => {
  it('turns a held touch into a context menu, and the back gesture closes what is open', async () => {
    host = await startHost();
    mkdirSync(host.dataDir, { recursive: true });
    writeFileSync(join(host.dataDir, 'privacy.json'), '{"agreedAt":"2026-01-01T00:00:00.000Z"}');
    const page = await openApp(browser, host.url, 'ipad');
    await booted(page);
    expect(await page.isHidden('#dlg-privacy')).toBe(true);

    const menus = await page.evaluate(async () => {
      const seen: string[] = [];
      document.addEventListener('contextmenu', (e) => seen.push((e.target as Element).id));
      document.addEventListener('click', (e) => seen.push(`click ${(e.target as Element).id}`));
      const touch = (type: string, el: Element, dx = 0) => {
        const r = el.getBoundingClientRect();
        const init = { pointerType: 'touch', bubbles: true, clientX: r.x + 5 + dx, clientY: r.y + 5 };
        el.dispatchEvent(new PointerEvent(type, init));
      };
      const hold = async (el: Element, move = 0) => {
        touch('pointerdown', el);
        if (move) touch('pointermove', el, move);
        await new Promise((r) => setTimeout(r, 560));
        touch('pointerup', el);
        (el as HTMLElement).click();
      };
      await hold(document.getElementById('btn-privacy')!);
      await hold(document.getElementById('home-search')!);
      await hold(document.getElementById('home-mkdir')!, 9);
      return seen;
    });
    // The held button gets the menu and not the click; the field keeps its own gestures; a
    // finger that wandered 9 px was a scroll, so its click goes through.
    expect(menus).toEqual(['btn-privacy', 'click home-search', 'click home-mkdir']);
    // That click asked for a new folder's name; dismiss it.
    await page.keyboard.press('Escape');
    await page.waitForSelector('#dlg-input:not([open])', { state: 'attached' });

    // Two dialogs: the back gesture closes the one opened last, whatever their document order.
    await page.evaluate(() => {
      (document.getElementById('dlg-confirm') as HTMLDialogElement).showModal();
      (document.getElementById('dlg-help') as HTMLDialogElement).showModal();
    });
    expect(await page.evaluate(() => window.kvBack!())).toBe(true);
    expect(await page.isHidden('#dlg-help')).toBe(true);
    expect(await page.isVisible('#dlg-confirm')).toBe(true);
    expect(await page.evaluate(() => window.kvBack!())).toBe(true);
    expect(await page.isHidden('#dlg-confirm')).toBe(true);
    expect(await page.evaluate(() => window.kvBack!())).toBe(false);
  });
});
