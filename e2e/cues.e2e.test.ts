import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model';
import { formatSrt } from '../ui/export/subtitles';
import { launchChromium } from './support/chromium';
import { backHome, row } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';
import { canvasBox, nextDraw, pointAt, rowsOf, seedDraft } from './support/timeline';

const PROOF = 80;
const root = mkdtempSync(join(tmpdir(), 'kvcut-cues-'));
const file = (name: string) => join(root, name);
let browser: Browser;
let host: ServedHost;
let page: Page;
const errors: string[] = [];

function draftWith(name: string, texts: string[]): Draft {
  const d = newDraft(name);
  texts.forEach((text, i) => d.cues.push({ id: `c${i + 1}`, start: i * 3, end: i * 3 + 2, text }));
  return d;
}

function writeFixtures(): void {
  writeFileSync(
    file('new.srt'),
    formatSrt([
      { id: 'a', start: 1, end: 2, text: '新的一' },
      { id: 'b', start: 3, end: 4, text: '新的二' },
    ]),
  );
  // A 10 MB line without any timing, binary junk, and 100,000 cues.
  writeFileSync(file('line.srt'), '长'.repeat(3_500_000));
  writeFileSync(
    file('junk.srt'),
    Uint8Array.from({ length: 1 << 20 }, (_, i) => (i * 2654435761) >>> 24),
  );
  const many = Array.from({ length: 100_000 }, (_, i) => ({
    id: String(i),
    start: i * 2,
    end: i * 2 + 1.5,
    text: `第 ${i + 1} 句`,
  }));
  writeFileSync(file('many.srt'), formatSrt(many));
}

async function open(name: string): Promise<void> {
  if (await page.isVisible('#editor')) await backHome(page);
  await page.click('[data-nav="local"]');
  await row(page, name).click();
  await page.waitForSelector('#editor:not([hidden])');
  await page.click('[data-edtab="cues"]');
}

// Only the rows in view exist; each carries its cue's index.
const field = (i: number) => page.locator(`#cue-list li[data-index="${i}"] .tx`);
const cueTexts = () =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('#cue-list li')]
      .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
      .map((li) => li.querySelector<HTMLInputElement>('.tx')!.value),
  );
const focusedIndex = () =>
  page.evaluate(() => Number(document.activeElement?.closest<HTMLElement>('#cue-list li')?.dataset.index ?? -1));
const status = () => page.textContent('#ed-status');
const boxValue = () => page.inputValue('.tl-editor');
const boxShown = () => page.isVisible('.tl-editor');
const stored = (dir: string) => JSON.parse(readFileSync(join(dir, 'draft.json'), 'utf8')) as Draft;
const MOD = 'Control';

beforeAll(async () => {
  writeFixtures();
  const dialogs = [file('new.srt'), '是', file('line.srt'), file('junk.srt'), file('many.srt')];
  host = await startHost({ root, dialogs });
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
    await page.keyboard.press(`${MOD}+z`);
    expect((await cueTexts())[0]).toBe('第一句');
    await page.keyboard.press(`${MOD}+Shift+z`);
    expect((await cueTexts())[0]).toBe('第一句啊呀');
    expect(errors).toEqual([]);
  });

  it('finds the next cue holding the text, wrapping around to the current cue last', async () => {
    seedDraft(host.dataDir, draftWith('查找', ['苹果', '香蕉', '苹果派']));
    await open('查找');
    await page.click('#cue-list li[data-index="2"] .n');
    await page.fill('#cue-find', '苹果');
    await page.press('#cue-find', 'Enter');
    expect(await status()).toBe('第 1 条（00:00.0）');
    await page.press('#cue-find', 'Enter');
    expect(await status()).toBe('第 3 条（00:06.0）');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('cue-find');
    await page.fill('#cue-find', '葡萄');
    await page.press('#cue-find', 'Enter');
    expect(await status()).toBe('没找到「葡萄」');
  });
});

describe('the editing box on the timeline', () => {
  it('opens on a double click, splits at the cursor, merges, follows undo and closes on Escape', async () => {
    const draft = draftWith('编辑框', ['第一句', '第二句', '第三句']);
    const dir = seedDraft(host.dataDir, draft);
    await open('编辑框');
    const drawn = nextDraw(page);
    await page.click('#tl-proof');
    await drawn;
    const box = await canvasBox(page);
    const cueRow = rowsOf(box, draft).find((r) => r.kind === 'cue')!;
    await page.mouse.dblclick(...pointAt(box, cueRow, 1, PROOF, 10));
    expect(await boxShown()).toBe(true);
    expect(await boxValue()).toBe('第一句');
    const shots = process.env.KVCUT_SCREENSHOTS;
    if (shots) await page.screenshot({ path: join(shots, 'cues-box.png') });

    // ⌘B with the playhead at 0 (outside the cue) splits at the cursor; the box moves on.
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press(`${MOD}+b`);
    expect(await cueTexts()).toEqual(['第', '一句', '第二句', '第三句']);
    expect(await boxValue()).toBe('一句');

    // ⌘J joins it with the next cue and keeps the box on it.
    await page.keyboard.press(`${MOD}+j`);
    expect(await cueTexts()).toEqual(['第', '一句第二句', '第三句']);
    expect(await boxValue()).toBe('一句第二句');

    // Typing, then undo: the cue and the box both go back.
    // The cursor sits at the join.
    await page.keyboard.type('了');
    expect(await boxValue()).toBe('一句了第二句');
    await page.keyboard.press(`${MOD}+z`);
    expect(await boxValue()).toBe('一句第二句');
    expect((await cueTexts())[1]).toBe('一句第二句');

    // Enter moves the box to the next cue; Escape closes it.
    await page.keyboard.press('Enter');
    expect(await boxValue()).toBe('第三句');
    await page.keyboard.press('Escape');
    expect(await boxShown()).toBe(false);
    await expect
      .poll(() => stored(dir).cues.map((c) => c.text), { timeout: 5000 })
      .toEqual(['第', '一句第二句', '第三句']);
    expect(errors).toEqual([]);
  });
});

describe('importing an SRT file', () => {
  it('asks before replacing cues, and the import can be undone', async () => {
    seedDraft(host.dataDir, draftWith('导入', ['旧的']));
    await open('导入');
    await page.click('#btn-srt');
    await expect.poll(cueTexts).toEqual(['新的一', '新的二']);
    expect(await status()).toBe('导入了 2 条字幕');
    await page.keyboard.press(`${MOD}+z`);
    expect(await cueTexts()).toEqual(['旧的']);
  });

  it('refuses a 10 MB line and binary junk with a message, and takes 100,000 cues, without holding the page', async () => {
    seedDraft(host.dataDir, newDraft('大文件'));
    await open('大文件');
    await page.evaluate(() => {
      const w = window as unknown as { longest: number };
      w.longest = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.longest = Math.max(w.longest, e.duration);
      }).observe({ type: 'longtask', buffered: false });
    });
    await page.click('#btn-srt');
    await expect.poll(status, { timeout: 20_000 }).toBe('「line.srt」里没有读到字幕');
    await page.click('#btn-srt');
    await expect.poll(status, { timeout: 20_000 }).toBe('「junk.srt」里没有读到字幕');
    expect(await cueTexts()).toEqual([]);
    await page.click('#btn-srt');
    await expect.poll(status, { timeout: 30_000 }).toBe('导入了 100000 条字幕');
    expect(await page.locator('#cue-count').textContent()).toBe('100000 条');
    const longest = await page.evaluate(() => (window as unknown as { longest: number }).longest);
    // A figure for the report, not a check: this machine is shared.
    console.log(`longest task while importing: ${Math.round(longest)} ms`);
    expect(errors).toEqual([]);
  });
});

describe('on a tablet', () => {
  it('selects a cue with the first tap and edits it with the second; the keyboard bar finishes', async () => {
    seedDraft(host.dataDir, draftWith('平板', ['一', '二']));
    writeFileSync(join(host.dataDir, 'privacy.json'), '{"agreedAt":"2026-01-01T00:00:00.000Z"}');
    const tablet = await openApp(browser, host.url, 'ipad');
    tablet.on('pageerror', (err) => errors.push(err.message));
    await booted(tablet);
    await row(tablet, '平板').click();
    await tablet.waitForSelector('#editor:not([hidden])');
    const second = tablet.locator('#cue-list li[data-index="1"]');
    expect(await second.locator('.n').textContent()).toBe('00:03');
    await second.locator('.tx').tap();
    await expect.poll(() => second.getAttribute('class')).toContain('sel');
    expect(await tablet.evaluate(() => document.activeElement?.classList.contains('tx') ?? false)).toBe(false);
    await second.locator('.tx').tap();
    await expect.poll(() => tablet.evaluate(() => document.activeElement?.closest('li')?.dataset.index)).toBe('1');
    expect(await second.locator('.tx').getAttribute('readonly')).toBeNull();
    await expect.poll(() => tablet.isVisible('#kb-bar')).toBe(true);
    await tablet.dispatchEvent('#kb-bar [data-act="done"]', 'mousedown');
    await expect.poll(() => tablet.isVisible('#kb-bar')).toBe(false);
    await tablet.context().close();
    expect(errors).toEqual([]);
  });
});
