import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model';
import { launchChromium } from './support/chromium';
import { backHome, row } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';
import { canvasBox, nextDraw, pointAt, rowsOf, seedDraft } from './support/timeline';

const PROOF = 80;
let browser: Browser;
let host: ServedHost;
let page: Page;
const errors: string[] = [];
const srtPath = () => join(host.dataDir, '..', 'in.srt');

function draftWith(name: string, texts: string[]): Draft {
  const d = newDraft(name);
  texts.forEach((text, i) => d.cues.push({ id: `c${i + 1}`, start: i * 3, end: i * 3 + 2, text }));
  return d;
}

async function open(name: string): Promise<void> {
  if (await page.isVisible('#editor')) await backHome(page);
  await page.click('[data-nav="local"]');
  await row(page, name).click();
  await page.waitForSelector('#editor:not([hidden])');
  await page.click('[data-edtab="cues"]');
}

const field = (i: number) => page.locator('#cue-list li .tx').nth(i);
const cueTexts = () => page.evaluate(() => [...document.querySelectorAll<HTMLInputElement>('#cue-list .tx')].map((f) => f.value));
const focusedIndex = () =>
  page.evaluate(() => [...document.querySelectorAll('#cue-list .tx')].indexOf(document.activeElement as Element));
const status = () => page.textContent('#ed-status');
const mod = process.platform === 'darwin' ? 'Meta' : 'Control';

beforeAll(async () => {
  host = await startHost({ dialogs: ['是'] });
  browser = await launchChromium();
  page = await openApp(browser, host.url, 'linux');
  page.on('pageerror', (err) => errors.push(err.message));
  await booted(page);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

describe('the cue list', () => {
  it('makes one undo step of two characters typed quickly, and moves down with ↓', async () => {
    seedDraft(host.dataDir, draftWith('列表', ['第一句', '第二句', '第三句']));
    await open('列表');
    expect(await cueTexts()).toEqual(['第一句', '第二句', '第三句']);
    await field(0).click();
    await page.keyboard.press('End');
    await page.keyboard.type('啊呀');
    expect(await cueTexts()).toEqual(['第一句啊呀', '第二句', '第三句']);
    await page.keyboard.press('ArrowDown');
    expect(await focusedIndex()).toBe(1);
    await page.keyboard.press(`${mod}+z`);
    expect((await cueTexts())[0]).toBe('第一句');
    await page.keyboard.press(`${mod}+Shift+z`);
    expect((await cueTexts())[0]).toBe('第一句啊呀');
    expect(errors).toEqual([]);
  });
});
