import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { backHome, createDraft, draftsDir, row, storedDrafts } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';

let browser: Browser;
let host: ServedHost;
let page: Page;

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
  page = await openApp(browser, host.url, 'linux');
  await booted(page);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const stage = () => page.click('#stage-wrap');

describe('editing a new draft', () => {
  it('renames, changes the ratio, undoes and redoes with the keys, and is found renamed at home', async () => {
    const first = await createDraft(page);
    expect(first).toMatch(/^\d+月\d+日$/);
    expect(await page.isDisabled('#btn-undo')).toBe(true);

    await page.fill('#draft-name', '  第一集  ');
    await page.press('#draft-name', 'Enter');
    await page.selectOption('#ratio', '9:16');
    await stage();
    expect(await page.isEnabled('#btn-undo')).toBe(true);

    await page.keyboard.press('Control+z');
    expect(await page.inputValue('#ratio')).toBe('16:9');
    expect(await page.inputValue('#draft-name')).toBe('第一集');
    await page.keyboard.press('Control+z');
    expect(await page.inputValue('#draft-name')).toBe(first);
    expect(await page.isDisabled('#btn-undo')).toBe(true);
    await page.keyboard.press('Control+Shift+Z');
    await page.keyboard.press('Control+Shift+Z');
    expect(await page.inputValue('#draft-name')).toBe('第一集');
    expect(await page.inputValue('#ratio')).toBe('9:16');
    expect(await page.isDisabled('#btn-redo')).toBe(true);

    // An empty name is ignored.
    await page.fill('#draft-name', '   ');
    await page.press('#draft-name', 'Enter');
    expect(await page.inputValue('#draft-name')).toBe('第一集');

    await backHome(page);
    await row(page, '第一集').waitFor();
    const key = storedDrafts(host.dataDir).get('第一集')!;
    const stored = JSON.parse(readFileSync(join(draftsDir(host.dataDir), key, 'draft.json'), 'utf8'));
    expect(stored.ratio).toBe('9:16');
  });

  it('autosaves and shows the saved time in the title bar', async () => {
    await row(page, '第一集').click();
    await page.waitForSelector('#editor:not([hidden])');
    await page.fill('#draft-name', '第一集 改');
    await page.press('#draft-name', 'Enter');
    await expectEventually(() => storedDrafts(host.dataDir).has('第一集 改'));
    expect(await page.textContent('#save-state')).toMatch(/^\d\d:\d\d:\d\d 自动保存本地$/);
    await backHome(page);
  });

  it('opens the shortcut dialog with Ctrl+/ and closes it with Escape', async () => {
    await row(page, '第一集 改').click();
    await page.waitForSelector('#editor:not([hidden])');
    await stage();
    await page.keyboard.press('Control+/');
    await page.waitForSelector('#dlg-help[open]');
    expect(await page.textContent('#dlg-help table.keys')).toContain('Ctrl+Z / Ctrl+Shift+Z');
    // Shortcuts are off while a dialog is open.
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#dlg-help:not([open])', { state: 'attached' });
    expect(await page.inputValue('#draft-name')).toBe('第一集 改');
    await page.click('#btn-help');
    await page.waitForSelector('#dlg-help[open]');
    await page.click('#dlg-help [data-close]');
    await backHome(page);
  });

  it('keeps splitter sizes across a reload, and a double click restores the default', async () => {
    await row(page, '第一集 改').click();
    await page.waitForSelector('#editor:not([hidden])');
    const drag = async (id: string, dx: number, dy: number) => {
      const box = (await page.locator(id).boundingBox())!;
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx / 2, y + dy / 2);
      await page.mouse.move(x + dx, y + dy);
      await page.mouse.up();
    };
    await drag('#split-left', 100, 0);
    await drag('#split-right', 60, 0);
    await drag('#split-tl', 0, -1000);
    const widths = () =>
      page.evaluate(() => ({
        left: Math.round(document.querySelector('.ed-left')!.getBoundingClientRect().width),
        right: Math.round(document.getElementById('inspector')!.getBoundingClientRect().width),
        tl: Math.round(document.querySelector('.ed-timeline')!.getBoundingClientRect().height),
      }));
    expect(await widths()).toEqual({ left: 480, right: 260, tl: 494 });

    await page.reload();
    await booted(page);
    await row(page, '第一集 改').click();
    await page.waitForSelector('#editor:not([hidden])');
    expect(await widths()).toEqual({ left: 480, right: 260, tl: 494 });
    await page.dblclick('#split-left');
    expect((await widths()).left).toBe(380);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('editorLayout')))!)).toEqual({
      left: 380,
      right: 260,
      tl: 494,
    });

    // A smaller window lowers the timeline to its limit, and the lowered height stays.
    await page.setViewportSize({ width: 1180, height: 500 });
    await page.waitForFunction(() => document.querySelector('.ed-timeline')!.getBoundingClientRect().height === 234);
    await page.setViewportSize({ width: 1180, height: 760 });
    await page.waitForTimeout(100);
    expect((await widths()).tl).toBe(234);
    await backHome(page);
  });
});

describe('on a tablet', () => {
  it('the back gesture leaves the editor, and is not consumed at home', async () => {
    writeFileSync(join(host.dataDir, 'privacy.json'), '{"agreedAt":"2026-01-01T00:00:00.000Z"}');
    const tablet = await openApp(browser, host.url, 'ipad');
    await booted(tablet);
    await row(tablet, '第一集 改').click();
    await tablet.waitForSelector('#editor:not([hidden])');
    expect(await tablet.isVisible('#btn-home')).toBe(true);
    expect(await tablet.isHidden('#split-left')).toBe(true);
    expect(await tablet.evaluate(() => window.kvBack!())).toBe(true);
    await tablet.waitForSelector('#home:not([hidden])');
    expect(await tablet.evaluate(() => window.kvBack!())).toBe(false);
    await tablet.context().close();
  });
});

async function expectEventually(check: () => boolean, ms = 5000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 50));
  }
}
