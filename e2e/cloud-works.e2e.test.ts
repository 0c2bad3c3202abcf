// The works browser against a real service: folders, works, the recycle bin, the row actions and
// the rules of disabled spaces and tablets.
import { beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Cloud } from './support/cloud';
import { cloudUser, type CloudUser } from './support/cloud-api';
import { savedAuth, signIn, type CloudApp } from './support/cloud-app';
import { cloudSuite } from './support/cloud-suite';
import { booted, openApp } from './support/page';

// No request limit: a long listing is made with a request per work.
const suite = cloudSuite({ requestsPerSecond: 1_000_000, requestBurst: 1_000_000 });
let cloud: Cloud;

beforeAll(() => {
  cloud = suite.cloud();
});

interface User {
  app: CloudApp;
  page: Page;
  api: CloudUser;
}

async function user(phone: string, nickname: string): Promise<User> {
  const app = await suite.open();
  await signIn(app.page, cloud, phone, nickname);
  await app.page.click('[data-nav="cloud"]');
  await app.page.waitForSelector('#space-name');
  return { app, page: app.page, api: cloudUser(cloud, savedAuth(app)!.token) };
}

const text = (page: Page, sel: string) => page.textContent(sel).then((t) => t ?? '');
const names = (page: Page) => page.$$eval('#cloud-rows .row-name', (r) => r.map((x) => x.textContent ?? ''));

/** Waits until the table lists exactly these names, in this order. */
async function listed(page: Page, expected: string[]): Promise<void> {
  try {
    await page.waitForFunction(
      (want) =>
        JSON.stringify([...document.querySelectorAll('#cloud-rows .row-name')].map((r) => r.textContent)) === want,
      JSON.stringify(expected),
      { timeout: 5000 },
    );
  } catch {
    expect(await names(page)).toEqual(expected);
  }
}

async function refreshed(page: Page): Promise<void> {
  const drawn = page.evaluate(() => new Promise((r) => document.addEventListener('cloud-drawn', r, { once: true })));
  await page.click('#cloud-refresh');
  await drawn;
}

const row = (page: Page, name: string) =>
  page.locator('#cloud-rows tr', { has: page.locator(`.row-name:text-is("${name}")`) });

async function menu(page: Page, name: string): Promise<string[]> {
  await row(page, name).click({ button: 'right' });
  return page.$$eval('#row-menu button', (b) => b.map((x) => x.textContent ?? ''));
}

async function act(page: Page, name: string, action: string): Promise<void> {
  await row(page, name).click({ button: 'right' });
  await page.click(`#row-menu [data-act="${action}"]`);
}

async function answerInput(page: Page, value: string): Promise<void> {
  await page.waitForSelector('#dlg-input[open]');
  await page.fill('#input-value', value);
  await page.click('#input-ok');
}

const confirm = (page: Page) => page.click('#cfm-btns .primary');

describe('the works table', () => {
  it('lists, sorts, filters and searches folders and works with their sizes, versions and paths', async () => {
    const { page, api } = await user('13600136000', '阿珍');
    const sid = await api.spaceId('我的空间');
    const f = await api.folder(sid, '资料');
    const sub = await api.folder(sid, '旧稿', f);
    await api.work(sid, '第10集', null);
    await api.work(sid, '第2集', null, 3);
    await api.work(sid, '第1集 定稿', sub);
    await api.work(sid, '还没传完', null, 0);
    await refreshed(page);
    // Newest first under "time", the folder first and in the space's order.
    await listed(page, ['资料', '还没传完', '第2集', '第10集']);
    const cells = (name: string) =>
      row(page, name).evaluate((tr) => [...tr.querySelectorAll('td')].slice(1).map((td) => td.textContent));
    expect((await cells('第2集')).slice(1, 4)).toEqual(['0 KB', '–', '草稿 · 第 3 版']);
    expect((await cells('第10集'))[3]).toBe('草稿');
    expect(await cells('还没传完')).toEqual([
      expect.stringMatching(/^还没传完还在上传$/),
      '–',
      '–',
      '草稿',
      expect.any(String),
    ]);
    expect(await row(page, '第2集').getAttribute('title')).toBe('最后上传：阿珍 · 6000');
    // A work still uploading offers nothing.
    expect(await menu(page, '还没传完')).toEqual([]);
    expect(await menu(page, '第10集')).toEqual(['下载', '重命名', '移动到', '删除']);
    expect(await menu(page, '资料')).toEqual(['重命名', '移动到', '删除']);
    await page.keyboard.press('Escape');

    // Names compare runs of digits by value; sizes put the largest first.
    await page.click('#cloud-sort-btn');
    expect(await page.isVisible('#cloud-sort-menu')).toBe(true);
    await page.click('#cloud-filter-btn');
    expect(await page.isHidden('#cloud-sort-menu')).toBe(true);
    await page.click('#cloud-crumbs');
    expect(await page.isHidden('#cloud-filter-menu')).toBe(true);
    await page.click('#cloud-sort-btn');
    await page.click('#cloud-sort-menu [data-sort="name"]');
    await listed(page, ['资料', '第2集', '第10集', '还没传完']);
    expect(await page.getAttribute('th[data-sort="name"]', 'class')).toContain('sel');
    await page.click('th[data-sort="time"]');
    await listed(page, ['资料', '还没传完', '第2集', '第10集']);

    await page.click('#cloud-filter-btn');
    await page.click('#cloud-filter-menu [data-filter="folder"]');
    expect(await text(page, '#cloud-filter-label')).toBe('文件夹');
    await listed(page, ['资料']);
    await page.click('#cloud-filter-btn');
    await page.click('#cloud-filter-menu [data-filter="draft"]');
    await listed(page, ['还没传完', '第2集', '第10集']);
    await page.click('#cloud-filter-btn');
    await page.click('#cloud-filter-menu [data-filter="all"]');

    // Searching looks at every depth and shows where each hit lies.
    await page.fill('#cloud-search', '稿');
    await listed(page, ['旧稿', '第1集 定稿']);
    expect(await text(page, '#cloud-crumbs')).toBe('搜索「稿」');
    expect(await page.$$eval('#cloud-rows .loc-line', (l) => l.map((x) => x.textContent))).toEqual([
      '我的空间 › 资料',
      '我的空间 › 资料 › 旧稿',
    ]);
    await page.fill('#cloud-search', '没有这个');
    expect(await text(page, '#cloud-empty')).toBe('没找到。');
    await page.fill('#cloud-search', '稿');
    // A folder hit opens the folder and clears the search.
    await row(page, '旧稿').click();
    await listed(page, ['第1集 定稿']);
    expect(await page.inputValue('#cloud-search')).toBe('');
    expect(await page.$$eval('#cloud-crumbs > *', (c) => c.map((x) => x.textContent))).toEqual([
      '我的空间',
      '›',
      '资料',
      '›',
      '旧稿',
    ]);
    await page.click('#cloud-crumbs a:text-is("资料")');
    await listed(page, ['旧稿']);
    await page.click('#cloud-crumbs a:text-is("我的空间")');
    await listed(page, ['资料', '还没传完', '第2集', '第10集']);

    // The keyboard: the menu key opens a row's menu, Enter enters a folder.
    await row(page, '第10集').focus();
    await page.keyboard.press('Shift+F10');
    expect(await page.$$eval('#row-menu button', (b) => b.map((x) => x.textContent))).toEqual([
      '下载',
      '重命名',
      '移动到',
      '删除',
    ]);
    await page.keyboard.press('Escape');
    await row(page, '资料').focus();
    await page.keyboard.press('Enter');
    await listed(page, ['旧稿']);
  });

  it('creates, renames, moves and deletes folders and works, with the recycle bin and its 30 days', async () => {
    const { page, api } = await user('13600136001', '阿明');
    const sid = await api.spaceId('我的空间');
    await api.work(sid, '访谈', null, 2);
    await api.work(sid, '花絮', null);
    await refreshed(page);

    await page.click('#cloud-mkdir');
    await answerInput(page, '素材');
    await listed(page, ['素材', '花絮', '访谈']);
    // The service's refusal of a second folder of that name stays in the dialog.
    await page.click('#cloud-mkdir');
    await answerInput(page, '素材');
    await page.waitForFunction(() => !document.getElementById('input-err')!.hidden);
    expect(await text(page, '#input-err')).not.toBe('');
    await page.keyboard.press('Escape');

    await act(page, '素材', 'rename');
    await answerInput(page, '资料');
    await listed(page, ['资料', '花絮', '访谈']);

    // Into a folder through the chooser, which can also make a folder on the way.
    await act(page, '访谈', 'move');
    await page.waitForSelector('#dlg-loc[open]');
    expect(await text(page, '#loc-title')).toBe('已选 1 项，将其移动到');
    expect(await text(page, '#loc-ok')).toBe('移动到此');
    expect(await text(page, '#loc-crumbs')).toBe('云空间/我的空间');
    await page.click('#loc-list .loc-row:has-text("资料")');
    await page.click('#loc-mkdir');
    await answerInput(page, '第一季');
    await page.click('#loc-list .loc-row:has-text("第一季")');
    await page.click('#loc-ok');
    await listed(page, ['资料', '花絮']);
    await row(page, '资料').dblclick();
    await listed(page, ['第一季']);
    await row(page, '第一季').click();
    await listed(page, ['访谈']);
    await page.click('#cloud-crumbs a:text-is("我的空间")');

    // A folder never goes into itself: it and everything below it are not offered.
    await act(page, '资料', 'move');
    await page.waitForSelector('#dlg-loc[open]');
    expect(await page.$$eval('#loc-list .loc-row', (r) => r.map((x) => x.textContent))).toEqual([]);
    await page.click('#loc-cancel');

    // Deleting a folder that is not empty: the service says no, the page says so.
    await act(page, '资料', 'del');
    expect(await text(page, '#cfm-title')).toBe('确认删除文件夹「资料」？');
    expect(await text(page, '#cfm-desc')).toBe('只能删除空文件夹。');
    await confirm(page);
    await page.waitForFunction(() => document.getElementById('cfm-title')!.textContent === '云空间');
    expect(await text(page, '#cfm-desc')).not.toBe('');
    await confirm(page);

    await act(page, '花絮', 'rename');
    await answerInput(page, '花絮 剪辑版');
    await listed(page, ['资料', '花絮 剪辑版']);
    await act(page, '花絮 剪辑版', 'del');
    expect(await text(page, '#cfm-title')).toBe('确认移至回收站？');
    expect(await text(page, '#cfm-desc')).toBe(
      '回收站中的作品会保留 30 天，照样占空间容量（可以在回收站里彻底删除）。本机已经下载的草稿不受影响。',
    );
    await confirm(page);
    await listed(page, ['资料']);

    await page.click('[data-ctab="trash"]');
    await listed(page, ['花絮 剪辑版']);
    expect(await text(page, '#cloud-crumbs')).toBe('回收站');
    expect(await page.isHidden('#cloud-upload')).toBe(true);
    expect(await page.isHidden('#cloud-mkdir')).toBe(true);
    expect(await row(page, '花絮 剪辑版').locator('.c-time').textContent()).toBe('30 天后清除');
    expect(await row(page, '花絮 剪辑版').locator('.loc-line').textContent()).toBe('我的空间');
    expect(await menu(page, '花絮 剪辑版')).toEqual(['恢复', '彻底删除']);
    await page.click('#row-menu [data-act="restore"]');
    await listed(page, []);
    expect(await text(page, '#cloud-empty')).toBe('回收站是空的。删除的作品在这里放 30 天。');
    await page.click('[data-ctab="space"]');
    await listed(page, ['资料', '花絮 剪辑版']);

    // The countdown follows the day the work was binned.
    const wid = (await api.space(sid)).works.find((w) => w.name === '花絮 剪辑版')!.id as string;
    await api.call('DELETE', `/spaces/${sid}/works/${wid}`);
    cloud.sql(`UPDATE works SET deleted_at = deleted_at - 3 * 86400000 - 1000 WHERE id = '${wid}'`);
    await page.click('[data-ctab="trash"]');
    await refreshed(page);
    expect(await row(page, '花絮 剪辑版').locator('.c-time').textContent()).toBe('27 天后清除');
    await act(page, '花絮 剪辑版', 'purge');
    expect(await text(page, '#cfm-title')).toBe('彻底删除「花絮 剪辑版」？');
    expect(await text(page, '#cfm-desc')).toBe('马上从云空间删掉，不能恢复，腾出 0 KB。本机已经下载的草稿不受影响。');
    expect(await text(page, '#cfm-btns .primary')).toBe('彻底删除');
    await confirm(page);
    await listed(page, []);
    expect((await api.space(sid)).works.map((w) => w.name)).toEqual(['访谈']);
  });

  it('offers a member every change in a live shared space and only downloads once it is disabled', async () => {
    const owner = await user('13600136002', '老板');
    const member = await user('13600136003', '小工');
    const space = (await owner.api.call('POST', '/spaces', { name: '校对组' })) as Record<string, unknown>;
    const sid = ((space.space as Record<string, unknown> | undefined)?.id ?? space.id) as string;
    const { invite } = await owner.api.call<{ invite: { code: string } }>('POST', `/spaces/${sid}/invite`, { days: 7 });
    await member.api.call('POST', `/invites/${invite.code}/join`, {});
    await owner.api.folder(sid, '分集');
    await owner.api.work(sid, '片头', null);
    const binned = await owner.api.work(sid, '废稿', null);
    await owner.api.call('DELETE', `/spaces/${sid}/works/${binned}`);

    const { page } = member;
    await refreshed(page);
    await page.click('#nav-spaces .nav-space:has-text("校对组")');
    await listed(page, ['分集', '片头']);
    expect(await menu(page, '片头')).toEqual(['下载', '重命名', '移动到', '删除']);
    await page.keyboard.press('Escape');
    expect(await page.isVisible('#cloud-upload')).toBe(true);

    cloud.admin('disable-space', sid);
    await refreshed(page);
    expect(await page.isVisible('#space-off')).toBe(true);
    expect(await page.isHidden('#cloud-upload')).toBe(true);
    expect(await page.isHidden('#cloud-mkdir')).toBe(true);
    expect(await menu(page, '片头')).toEqual(['下载']);
    await page.keyboard.press('Escape');
    await row(page, '分集').click({ button: 'right' });
    expect(await page.$('#row-menu')).toBeNull();
    await page.click('[data-ctab="trash"]');
    await listed(page, ['废稿']);
    await row(page, '废稿').click({ button: 'right' });
    expect(await page.$('#row-menu')).toBeNull();
  });
});

describe('a long listing', () => {
  // More rows than the first step draws even when the table is scrolled half-way down.
  const WORKS = 130;
  const whole = (page: Page) =>
    page.waitForFunction((n) => document.querySelectorAll('#cloud-rows tr').length === n, WORKS + 1);

  it('ends whole, keeps its scroll place on a redraw, and is whole again after the view was left', async () => {
    const { page, api } = await user('13600136006', '长表');
    const sid = await api.spaceId('我的空间');
    // The oldest work is still uploading: the last row, drawn in the second step, cannot be picked.
    await api.work(sid, '没传完', null, 0);
    const made: string[] = [];
    for (let i = 0; i < WORKS; i++) made.push(`第${i}集`);
    for (const name of made) await api.work(sid, name, null);
    await refreshed(page);
    await whole(page);
    expect((await names(page)).sort()).toEqual([...made, '没传完'].sort());
    expect(await page.$$eval('#cloud-rows tr.nopick .row-name', (r) => r.map((x) => x.textContent))).toEqual([
      '没传完',
    ]);

    const scrolled = await page.evaluate(async () => {
      const wrap = document.querySelector<HTMLElement>('#cloud-works .table-wrap')!;
      wrap.scrollTop = wrap.scrollHeight / 2;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return wrap.scrollTop;
    });
    // Read as the refreshed table is drawn, before the rows of the second step come.
    const drawnAt = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const wrap = document.querySelector<HTMLElement>('#cloud-works .table-wrap')!;
          document.addEventListener('cloud-drawn', () => resolve(wrap.scrollTop), { once: true });
          document.getElementById('cloud-refresh')!.click();
        }),
    );
    expect(drawnAt).toBe(scrolled);
    await whole(page);

    await page.click('[data-nav="local"]');
    const drawn = page.evaluate(() => new Promise((r) => document.addEventListener('cloud-drawn', r, { once: true })));
    await page.click('[data-nav="cloud"]');
    await drawn;
    await whole(page);
    expect((await names(page)).sort()).toEqual([...made, '没传完'].sort());
  });
});

describe('on a tablet', () => {
  const longPress = (page: Page, name: string) =>
    row(page, name).evaluate((tr) => {
      const r = tr.getBoundingClientRect();
      tr.dispatchEvent(
        new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 200, clientY: r.top + 10 }),
      );
    });
  const count = (page: Page) => text(page, '#pick-count');
  const bar = (page: Page) =>
    page.$$eval('#cloud-actbar [data-pact]', (b) =>
      (b as HTMLButtonElement[]).filter((x) => !x.hidden).map((x) => `${x.textContent}${x.disabled ? '×' : ''}`),
    );

  it('picks rows with a long press and taps, and acts on them from the bar', async () => {
    const desk = await user('13600136004', '平板');
    const sid = await desk.api.spaceId('我的空间');
    const folder = await desk.api.folder(sid, '成片');
    await desk.api.folder(sid, '里层', folder);
    await desk.api.work(sid, '甲', null);
    await desk.api.work(sid, '乙', null);
    await desk.api.work(sid, '丙', null, 0);
    writeFileSync(join(desk.app.host.dataDir, 'privacy.json'), '{"agreedAt":"2026-01-01T00:00:00.000Z"}');
    const page = await openApp(suite.browser(), desk.app.host.url, 'ipad');
    await booted(page);
    await page.click('[data-nav="cloud"]');
    await listed(page, ['成片', '丙', '乙', '甲']);

    // A tap on a work that has no local draft starts picking with it.
    await row(page, '甲').click();
    await page.waitForSelector('#cloud-main.picking');
    expect(await count(page)).toBe('已选择 1 个');
    expect(await page.isHidden('.cloud-tools')).toBe(true);
    expect(await bar(page)).toEqual(['下载', '重命名', '移动', '删除']);
    await row(page, '乙').click();
    expect(await count(page)).toBe('已选择 2 个');
    expect(await bar(page)).toEqual(['下载', '重命名×', '移动', '删除']);
    // A work still uploading cannot be picked; a folder can, and downloads are then off.
    await row(page, '丙').click();
    expect(await count(page)).toBe('已选择 2 个');
    await row(page, '成片').click();
    expect(await count(page)).toBe('已选择 3 个');
    expect(await bar(page)).toEqual(['下载×', '重命名×', '移动', '删除']);
    await page.screenshot({ path: join('e2e', 'artifacts', 'cloud-pick-mode.png') });
    expect(await text(page, '#pick-all')).toBe('全不选');
    await page.click('#pick-all');
    expect(await count(page)).toBe('已选择 0 个');
    expect(await text(page, '#pick-all')).toBe('全选');
    expect(await bar(page)).toEqual(['下载×', '重命名×', '移动×', '删除×']);
    await page.click('#pick-all');
    await row(page, '成片').click();
    expect(await count(page)).toBe('已选择 2 个');

    await page.click('[data-pact="del"]');
    expect(await text(page, '#cfm-title')).toBe('确认删除这 2 项？');
    expect(await text(page, '#cfm-desc')).toBe('作品进回收站，保留 30 天。本机已经下载的草稿不受影响。');
    await page.click('#cfm-btns button:not(.primary)');
    expect(await count(page)).toBe('已选择 2 个');

    // Moving both into the folder: the chooser starts at the root, the rows go, picking ends.
    await page.click('[data-pact="move"]');
    await page.waitForSelector('#dlg-loc[open]');
    expect(await text(page, '#loc-title')).toBe('已选 2 项，将其移动到');
    await page.click('#loc-list .loc-row:has-text("成片")');
    await page.click('#loc-ok');
    await listed(page, ['成片', '丙']);
    expect(await page.isHidden('#cloud-pickbar')).toBe(true);

    // The back gesture leaves picking; so does another folder.
    await longPress(page, '成片');
    expect(await count(page)).toBe('已选择 1 个');
    expect(await page.evaluate(() => window.kvBack!())).toBe(true);
    expect(await page.isHidden('#cloud-main.picking')).toBe(true);
    await row(page, '成片').click();
    await listed(page, ['里层', '乙', '甲']);
    await longPress(page, '里层');
    await page.waitForSelector('#cloud-main.picking');
    await page.click('#cloud-crumbs a:text-is("我的空间")');
    await listed(page, ['成片', '丙']);
    expect(await page.isHidden('#cloud-actbar')).toBe(true);
    await page.context().close();
  });

  it('a tap on a downloaded work opens its draft, telling when the cloud has a newer version', async () => {
    const desk = await user('13600136005', '平板二');
    const sid = await desk.api.spaceId('我的空间');
    const wid = await desk.api.work(sid, '丁', null, 2);
    const dir = join(desk.app.host.dataDir, 'drafts', 'draftD');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'draft.json'), JSON.stringify({ schema: 1, id: 'draftD', name: '丁', updatedAt: 1000 }));
    writeFileSync(
      join(dir, 'cloud.json'),
      JSON.stringify({ spaceId: sid, workId: wid, version: 1, syncedAt: 2000, folderId: null }),
    );
    writeFileSync(join(desk.app.host.dataDir, 'privacy.json'), '{"agreedAt":"2026-01-01T00:00:00.000Z"}');
    const page = await openApp(suite.browser(), desk.app.host.url, 'ipad');
    await booted(page);
    await page.click('[data-nav="cloud"]');
    await listed(page, ['丁']);
    expect(await row(page, '丁').locator('.xtag').textContent()).toBe('云端有新版本');
    expect(await row(page, '丁').locator('.xtag').getAttribute('title')).toBe('本地是第 1 版');
    await row(page, '丁').click();
    await page.waitForSelector('#editor:not([hidden])');
    expect(await text(page, '#cloud-msg')).toBe('云端已经有第 2 版，本地是第 1 版：长按选中后点「下载」更新');
    await page.context().close();
  });
});
