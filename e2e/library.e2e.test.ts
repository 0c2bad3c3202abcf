import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { backHome, createDraft, draftsDir, menu, row, rowNames, storedDrafts } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';

let browser: Browser;
let host: ServedHost;
let page: Page;

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
  page = await openApp(browser, host.url, 'linux');
  page.setDefaultTimeout(8000);
  await booted(page);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const dirOf = (name: string) => join(draftsDir(host.dataDir), storedDrafts(host.dataDir).get(name)!);
const crumbs = () => page.textContent('#home-crumbs');

async function renameInline(name: string, to: string, key = 'Enter'): Promise<void> {
  await menu(page, name, 'rename');
  const field = page.locator('#draft-rows input.rename');
  await field.fill(to);
  await field.press(key);
  // Every outcome ends in a refresh, which takes the field away.
  await field.waitFor({ state: 'detached' });
}

describe('the local library', () => {
  it('starts empty, then lists new drafts with date names, newest first', async () => {
    expect(await page.isVisible('#home-empty')).toBe(true);
    const first = await createDraft(page);
    await backHome(page);
    const second = await createDraft(page);
    expect(second).toBe(`${first}(2)`);
    await backHome(page);
    expect(await rowNames(page)).toEqual([second, first]);
    expect(await page.isHidden('#home-empty')).toBe(true);
    await renameInline(second, '访谈');
    await row(page, '访谈').waitFor();
    await renameInline(first, '不会改', 'Escape');
    expect(await rowNames(page)).toEqual(['访谈', first]);
    await renameInline(first, '花絮');
    await row(page, '花絮').waitFor();
  });

  it('copies a draft under a new directory and name', async () => {
    await menu(page, '访谈', 'dup');
    await row(page, '访谈 副本').waitFor();
    expect(dirOf('访谈 副本')).not.toBe(dirOf('访谈'));
  });

  it('opens a listed draft from its row, and lists a draft another program changed as it now is', async () => {
    await row(page, '访谈').click();
    await page.waitForSelector('#editor:not([hidden])');
    expect(await page.inputValue('#draft-name')).toBe('访谈');
    await backHome(page);
    // Summaries are kept only for files that have not changed for a moment: let these age, so
    // that the refresh keeps them and the change below has a kept summary to make stale.
    await page.waitForTimeout(2500);
    await page.click('[data-nav="local"]');
    await row(page, '访谈 副本').waitFor();
    await page.waitForTimeout(500);
    const file = join(dirOf('访谈 副本'), 'draft.json');
    writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, 'utf8')), name: '别处改的' }));
    await page.click('[data-nav="local"]');
    await row(page, '别处改的').waitFor();
    expect(await rowNames(page)).not.toContain('访谈 副本');
    await renameInline('别处改的', '访谈 副本');
    await row(page, '访谈 副本').waitFor();
  });

  it('makes a folder, refuses a sibling of the same name, and moves a draft into it', async () => {
    await page.click('#home-mkdir');
    await page.fill('#input-value', '样片');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#dlg-input:not([open])', { state: 'attached' });
    await page.click('#home-mkdir');
    await page.fill('#input-value', '样片');
    await page.click('#input-ok');
    expect(await page.textContent('#input-err')).toBe('已经有同名的文件夹了');
    await page.keyboard.press('Escape');

    await menu(page, '访谈 副本', 'move');
    await page.click('#loc-list .loc-row:has-text("样片")');
    expect(await page.textContent('#loc-crumbs')).toBe('本地草稿/样片');
    await page.click('#loc-ok');
    await page.waitForSelector('#draft-rows tr[data-lfolder] >> text=1 个草稿');
    expect(await rowNames(page)).toEqual(['样片', '花絮', '访谈']);

    await page.click('#draft-rows tr[data-lfolder]');
    expect(await crumbs()).toBe('本地草稿›样片');
    expect(await rowNames(page)).toEqual(['访谈 副本']);
    const index = JSON.parse(readFileSync(join(draftsDir(host.dataDir), 'folders.json'), 'utf8'));
    expect(Object.values(index.at)).toEqual([index.folders[0].id]);

    // The chooser remembers the folder as a recent location.
    await menu(page, '访谈 副本', 'move');
    expect(await page.textContent('#loc-chips')).toBe('本地草稿/样片');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#dlg-loc:not([open])', { state: 'attached' });
  });

  it('asks before deleting: Escape keeps the draft, Enter moves it to 最近删除', async () => {
    await menu(page, '访谈 副本', 'del');
    await page.waitForSelector('#dlg-confirm[open]');
    expect(await page.textContent('#cfm-title')).toBe('确认移至最近删除？');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#dlg-confirm:not([open])', { state: 'attached' });
    expect(await rowNames(page)).toEqual(['访谈 副本']);

    await menu(page, '访谈 副本', 'del');
    await page.waitForSelector('#dlg-confirm[open]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#draft-rows td.msg');
    expect(await page.textContent('#draft-rows td.msg')).toBe('这个文件夹是空的。在草稿上点右键「移动到」可以放进来。');
    const trash = JSON.parse(readFileSync(join(dirOf('访谈 副本'), 'trash.json'), 'utf8'));
    expect(trash.folderId).toEqual(expect.any(String));
  });

  it('lists deleted drafts with their days left, searches them, and restores into the old folder', async () => {
    await page.click('#home-trash');
    expect(await crumbs()).toBe('本地草稿›最近删除');
    expect(await page.textContent('#home-time-h')).toBe('保留时间');
    expect(await page.textContent(`${'#draft-rows tr.trashed'} .c-time`)).toBe('30 天后清除');
    await page.fill('#home-search', '花絮');
    expect(await page.textContent('#draft-rows td.msg')).toBe('没找到。');
    await page.fill('#home-search', '');
    await menu(page, '访谈 副本', 'restore');
    await page.waitForSelector('#draft-rows td.msg');
    expect(existsSync(join(dirOf('访谈 副本'), 'trash.json'))).toBe(false);
    await page.click('#home-crumbs a');
    await page.click('#draft-rows tr[data-lfolder]');
    expect(await rowNames(page)).toEqual(['访谈 副本']);
  });

  it('deletes for good only after Enter on the confirmation', async () => {
    await menu(page, '访谈 副本', 'del');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#draft-rows td.msg');
    const dir = dirOf('访谈 副本');
    await page.click('#home-trash');
    await menu(page, '访谈 副本', 'del');
    expect(await page.textContent('#cfm-title')).toBe('确认彻底删除？');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#draft-rows td.msg >> text=最近删除是空的。删除的草稿在这里放 30 天，可以恢复。');
    expect(existsSync(dir)).toBe(false);
    expect(existsSync(dirOf('访谈'))).toBe(true);
    await page.click('#home-crumbs a');
  });

  it('searches every level with location lines, and purges drafts deleted over 30 days ago', async () => {
    await menu(page, '访谈', 'move');
    await page.click('#loc-chips .loc-chip');
    await page.click('#loc-ok');
    await page.waitForSelector('#draft-rows tr[data-lfolder] >> text=1 个草稿');
    await page.fill('#home-search', '访');
    expect(await crumbs()).toBe('搜索「访」');
    expect(await page.textContent('#draft-rows .loc-line')).toBe('本地草稿 › 样片');
    await page.fill('#home-search', '');

    const old = dirOf('花絮');
    writeFileSync(join(old, 'trash.json'), JSON.stringify({ deletedAt: Date.now() - 2_592_000_001, folderId: null }));
    await page.click('[data-nav="local"]');
    await page.waitForFunction(
      (name) => ![...document.querySelectorAll('.row-name')].some((n) => n.textContent === name),
      '花絮',
    );
    expect(existsSync(old)).toBe(false);
  });

  it('deletes a folder after saying how many drafts move up', async () => {
    await menu(page, '样片', 'del');
    expect(await page.textContent('#cfm-title')).toBe('确认删除文件夹「样片」？');
    expect(await page.textContent('#cfm-desc')).toBe('里面的 1 个草稿不会删除，移到上一级。');
    await page.click('#cfm-btns .primary');
    await row(page, '访谈').waitFor();
    expect(await rowNames(page)).toEqual(['访谈']);
  });

  it('works from the keyboard: a row opens its menu, arrows move, Escape closes, Enter acts', async () => {
    await row(page, '访谈').focus();
    await page.keyboard.press('Shift+F10');
    await page.waitForSelector('#row-menu');
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.act)).toBe('dup');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#row-menu', { state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.classList.contains('draft-row'))).toBe(true);
    await page.keyboard.press('Shift+F10');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const field = page.locator('#draft-rows input.rename');
    await field.waitFor();
    await field.press('Escape');
    await field.waitFor({ state: 'detached' });
    expect(await rowNames(page)).toEqual(['访谈']);
  });
});
