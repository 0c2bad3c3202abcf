// The inspector against browser mode: subtitle style edits for every cue as one undo step, the
// presets and their active mark, a picture clip's quick scale remembered for the next image.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { backHome, draftsDir, row } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';

let browser: Browser;
let host: ServedHost;
let page: Page;

const stored = () => JSON.parse(readFileSync(join(draftsDir(host.dataDir), 'insp', 'draft.json'), 'utf8'));

beforeAll(async () => {
  host = await startHost();
  const dir = join(draftsDir(host.dataDir), 'insp');
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, 'draft.json'),
    JSON.stringify({
      schema: 1,
      id: 'insp',
      name: '样式',
      createdAt: 1,
      updatedAt: 1,
      ratio: '16:9',
      materials: [],
      visual: [],
      audio: [],
      texts: [],
      cues: [
        { id: 'a', start: 0, end: 2, text: '一' },
        { id: 'b', start: 2, end: 4, text: '二' },
      ],
    }),
  );
  browser = await launchChromium();
  page = await openApp(browser, host.url, 'linux');
  await booted(page);
  await row(page, '样式').click();
  await page.waitForSelector('#editor:not([hidden])');
  await page.waitForSelector('#inspector .insp-head');
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const sizeField = () => page.locator('#inspector [data-field="size"] .insp-num');

describe('the inspector with nothing selected', () => {
  it('changes the size of every cue in one undo step', async () => {
    expect(await sizeField().inputValue()).toBe('7');
    expect(await page.isDisabled('#inspector .insp-text')).toBe(true);
    await page.screenshot({ path: join(tmpdir(), 'kvcut-inspector-subtitles.png') });
    for (const v of ['7.3', '7.6', '8']) await sizeField().fill(v);
    await page.click('#btn-undo');
    await sizeField().waitFor();
    expect(await sizeField().inputValue()).toBe('7');
    await page.click('#btn-redo');
    await page.waitForFunction(
      () => (document.querySelector('#inspector [data-field="size"] .insp-num') as HTMLInputElement).value === '8',
    );
    await backHome(page);
    expect(stored().subtitleStyle.fontSizeRel).toBeCloseTo((8 * 78) / 7 / 1080, 9);
    await row(page, '样式').click();
    await page.waitForSelector('#inspector .insp-head');
  });

  it('marks "黄字黑边" active once chosen, and a later outline colour clears the mark', async () => {
    await page.click('#inspector .insp-preset[title="黄字黑边"]');
    await page.waitForSelector('#inspector .insp-preset.on[title="黄字黑边"]');
    await page.click('#inspector [data-sec="stroke"] .insp-swatch');
    await page.fill('#inspector .insp-hex', '#ff0000');
    await page.waitForSelector('#inspector .insp-preset.on', { state: 'detached' });
    await backHome(page);
    const s = stored().subtitleStyle;
    expect([s.color, s.strokeOn, s.strokeColor]).toEqual(['#FFDE00', true, '#FF0000']);
  });
});
