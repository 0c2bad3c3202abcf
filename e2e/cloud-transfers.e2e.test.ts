// Two proofreaders share one work through a public space, each in a browser of their own against a
// real service: uploads from the library, downloads from the works table, the questions before
// anything is overwritten, the conflict of two versions, and the transfer list with cancellation.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { startCloud, type Cloud } from './support/cloud';
import { cloudUser, type CloudUser } from './support/cloud-api';
import { closeApp, openCloudApp, savedAuth, signIn, type CloudApp } from './support/cloud-app';
import { row as libraryRow } from './support/drafts';
import { ffmpeg } from './support/media';
import { draftsRootOf, editCue, md5, writeRichDraft, type RichDraft } from './support/rich-draft';
import { startStoreGate, type StoreGate } from './support/store-gate';

const SHOTS = join(process.cwd(), 'e2e', 'artifacts');
const NAME = '茶馆 第一幕';

let browser: Browser;
let cloud: Cloud;
let gate: StoreGate;
let media: string;
let sid: string;
let wid: string;
let draft: RichDraft;
const apps: CloudApp[] = [];

interface User {
  app: CloudApp;
  page: Page;
  api: CloudUser;
}
let a: User;
let b: User;

async function user(phone: string, nickname: string, prepare?: (dataDir: string) => void): Promise<User> {
  const root = mkdtempSync(join(tmpdir(), 'kvcut-xfer-e2e-'));
  prepare?.(join(root, 'data', 'com.kestavo.cut'));
  const app = await openCloudApp(browser, cloud.api, root);
  apps.push(app);
  await signIn(app.page, cloud, phone, nickname);
  return { app, page: app.page, api: cloudUser(cloud, savedAuth(app)!.token) };
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  browser = await launchChromium();
  gate = await startStoreGate();
  cloud = await startCloud({
    publicBase: gate.origin,
    tiers: {
      普通: { maxSharedSpaces: 1, quota: 5 * 2 ** 30, maxMembers: 10 },
      小: { maxSharedSpaces: 1, quota: 50 * 1024, maxMembers: 10 },
    },
  });
  gate.setUpstream(cloud.origin);
  media = mkdtempSync(join(tmpdir(), 'kvcut-xfer-media-'));
  a = await user('13500135000', '老舍', (data) => {
    draft = writeRichDraft(data, media, 'draftA1', NAME);
  });
  b = await user('13500135001', '小吴');
  const made = await a.api.call<Record<string, unknown>>('POST', '/spaces', { name: '茶苑' });
  sid = ((made.space as { id?: string } | undefined)?.id ?? made.id) as string;
  const { invite } = await a.api.call<{ invite: { code: string } }>('POST', `/spaces/${sid}/invite`, { days: 7 });
  await b.api.call('POST', `/invites/${invite.code}/join`, {});
}, 120_000);

afterAll(async () => {
  for (const app of apps) await closeApp(app);
  await browser?.close();
  await cloud?.stop();
  await gate?.close();
});

const text = (page: Page, sel: string) => page.textContent(sel).then((t) => t ?? '');
async function confirmTitle(page: Page, title: string): Promise<void> {
  try {
    await page.waitForFunction(
      (t) =>
        (document.getElementById('dlg-confirm') as HTMLDialogElement).open &&
        document.getElementById('cfm-title')!.textContent === t,
      title,
      { timeout: 15_000 },
    );
  } catch (err) {
    await page.screenshot({ path: join(SHOTS, 'failed-question.png') });
    throw err;
  }
}
const press = (page: Page, label: string) => page.click(`#cfm-btns button:text-is("${label}")`);

/** Dialogs have finished fading in: a picture shows them as the user sees them. */
const settled = (page: Page) =>
  page.waitForFunction(() => document.getAnimations().every((an) => an.playState !== 'running'));

async function showLocal(page: Page): Promise<void> {
  const drawn = page.evaluate(() => new Promise((r) => document.addEventListener('library-drawn', r, { once: true })));
  await page.click('[data-nav="local"]');
  await drawn;
}

async function showCloud(page: Page, space = '茶苑'): Promise<void> {
  const drawn = page.evaluate(() => new Promise((r) => document.addEventListener('cloud-drawn', r, { once: true })));
  await page.click('[data-nav="cloud"]');
  await drawn;
  if ((await text(page, '#space-name')) !== space) {
    await page.click(`#nav-spaces .nav-space:has-text("${space}")`);
    await page.waitForFunction((n) => document.getElementById('space-name')!.textContent === n, space);
  }
}

const cloudRow = (page: Page, name: string) =>
  page.locator('#cloud-rows tr', { has: page.locator(`.row-name:text-is("${name}")`) });

/** "上传云空间" on a library row, up to the folder chooser's "上传到此". */
async function uploadFromLibrary(page: Page, name: string, space?: string): Promise<void> {
  await showLocal(page);
  await libraryRow(page, name).click({ button: 'right' });
  await page.click('#row-menu [data-act="upload"]');
  if (space) {
    await confirmTitle(page, '上传到哪个空间？');
    expect(await text(page, '#cfm-desc')).toBe(`「${name}」`);
    await press(page, space);
  }
  await page.waitForSelector('#dlg-loc[open]');
  expect(await text(page, '#loc-title')).toBe('已选 1 项，将其上传到');
  expect(await text(page, '#loc-ok')).toBe('上传到此');
  await page.click('#loc-ok');
}

/** Waits for the newest task of the open transfer list to end, and answers its state and info. */
async function lastTaskEnds(page: Page): Promise<{ state: string; info: string }> {
  await page.waitForSelector('#dlg-transfers[open]');
  await page.waitForFunction(
    () => {
      const first = document.querySelector('#xfer-list .xrow');
      return first !== null && !first.classList.contains('running') && !first.classList.contains('waiting');
    },
    undefined,
    { timeout: 30_000 },
  );
  return page.$eval('#xfer-list .xrow', (r) => ({
    state: [...r.classList].filter((c) => c !== 'xrow').join(' '),
    info: r.querySelector('.xrow-info')!.textContent ?? '',
  }));
}

async function closeTransfers(page: Page): Promise<void> {
  await page.click('#dlg-transfers [data-close]');
}

/** The media files the service holds for a work (the version documents left out). */
const objects = (workId: string) =>
  readdirSync(join(cloud.data, 'objects', workId)).filter((n) => !n.endsWith('.json'));
const objectStamps = (workId: string) =>
  objects(workId).map((n) => statSync(join(cloud.data, 'objects', workId, n)).mtimeMs);

const work = async (name: string) => (await a.api.space(sid)).works.find((w) => w.name === name)!;

function linkOf(dir: string): { workId: string; version: number } {
  return JSON.parse(readFileSync(join(dir, 'cloud.json'), 'utf8'));
}

/** The directory of the draft linked to `workId` in a user's library. */
function linkedDir(u: User, workId: string): string | undefined {
  const root = draftsRootOf(u.app.host.dataDir);
  return readdirSync(root)
    .map((k) => join(root, k))
    .find((d) => existsSync(join(d, 'cloud.json')) && linkOf(d).workId === workId);
}

describe('two proofreaders and one work', () => {
  it('A uploads a draft with every kind of material as version 1, then unchanged as version 2', async () => {
    // The space made through the API shows once the cloud view has looked.
    await showCloud(a.page);
    await uploadFromLibrary(a.page, NAME, '茶苑');
    expect(await text(a.page, '[data-xtab="up"]')).toMatch(/^上传中 \(\d\)$/);
    expect(await lastTaskEnds(a.page)).toEqual({ state: 'done', info: '已上传' });
    const w = await work(NAME);
    wid = w.id as string;
    expect(w.version).toBe(1);
    // Everything travelled except the video, whose MD5 is recorded all the same.
    const stored = objects(wid).sort();
    const f = draft.files;
    expect(stored).toEqual(
      [
        `${md5(f['m-pic']!)}.png`,
        `${md5(f['m-voice']!)}.wav`,
        `${md5(f['m-subs']!)}.srt`,
        `${md5(f.cover!)}.jpg`,
        `${md5(join(draft.dir, 'cover.png'))}.png`,
        `${md5(join(draft.dir, 'waveform', 'm-voice.bin'))}.wave`,
      ].sort(),
    );
    const local = JSON.parse(readFileSync(join(draft.dir, 'draft.json'), 'utf8'));
    expect(local.materials.find((m: { id: string }) => m.id === 'm-clip').md5).toBe(md5(f['m-clip']!));
    expect(linkOf(draft.dir)).toMatchObject({ workId: wid, version: 1 });
    await closeTransfers(a.page);

    // The library row names where its work lies.
    await showLocal(a.page);
    expect(await libraryRow(a.page, NAME).locator('.cloud-note').textContent()).toBe('☁︎ 茶苑');

    // Unchanged and into its own folder: asked with "本地没有新的修改", no file moves.
    const before = objectStamps(wid);
    await uploadFromLibrary(a.page, NAME);
    await confirmTitle(a.page, `「茶苑」里已有「${NAME}」`);
    expect(await text(a.page, '#cfm-desc')).toBe('本地没有新的修改，是否覆盖云端的版本？云端只保留最新一版。');
    await press(a.page, '覆盖');
    expect((await lastTaskEnds(a.page)).state).toBe('done');
    expect((await work(NAME)).version).toBe(2);
    expect(objectStamps(wid)).toEqual(before);
    await closeTransfers(a.page);
  });

  it('B downloads it, edits a cue and uploads version 3', async () => {
    await showCloud(b.page);
    expect(await cloudRow(b.page, NAME).locator('.c-type').textContent()).toBe('草稿 · 第 2 版');
    await cloudRow(b.page, NAME).click({ button: 'right' });
    await b.page.click('#row-menu [data-act="down"]');
    expect(await text(b.page, '#cloud-msg')).toBe(`「${NAME}」已加入下载`);
    await b.page.waitForFunction(
      (n) =>
        [...document.querySelectorAll('#cloud-rows tr')].some(
          (r) => r.textContent?.includes(n) && r.textContent.includes('已下载'),
        ),
      NAME,
      { timeout: 30_000 },
    );
    const dir = linkedDir(b, wid)!;
    expect(linkOf(dir).version).toBe(2);
    const got = JSON.parse(readFileSync(join(dir, 'draft.json'), 'utf8'));
    expect(got.name).toBe(NAME);
    const byId = (id: string) => got.materials.find((m: { id: string }) => m.id === id);
    for (const id of ['m-pic', 'm-voice', 'm-subs']) {
      expect(byId(id).path.startsWith(join(dir, 'media'))).toBe(true);
      expect(md5(byId(id).path)).toBe(md5(draft.files[id]!));
    }
    expect(byId('m-clip').path).toBe('');
    expect(md5(join(dir, 'waveform', 'm-voice.bin'))).toBe(md5(join(draft.dir, 'waveform', 'm-voice.bin')));
    expect(md5(join(dir, 'cover.png'))).toBe(md5(join(draft.dir, 'cover.png')));
    expect(md5(got.cover.path)).toBe(md5(draft.files.cover!));

    editCue(dir, '第一句（小吴改）');
    await showLocal(b.page);
    expect(await libraryRow(b.page, NAME).locator('.xtag').textContent()).toBe('未上传');
    await b.page.screenshot({ path: join(SHOTS, 'cloud-local-rows.png') });
    await uploadFromLibrary(b.page, NAME);
    await confirmTitle(b.page, `「茶苑」里已有「${NAME}」`);
    expect(await text(b.page, '#cfm-desc')).toBe('是否覆盖云端的版本？云端只保留最新一版。');
    await press(b.page, '覆盖');
    expect((await lastTaskEnds(b.page)).state).toBe('done');
    expect((await work(NAME)).version).toBe(3);
    await closeTransfers(b.page);
  });

  it('A edits without downloading: the conflict is asked, "覆盖" commits, and "另存为副本" makes a copy', async () => {
    editCue(draft.dir, '第一句（老舍改）');
    await uploadFromLibrary(a.page, NAME);
    await confirmTitle(a.page, `「茶苑」里已有「${NAME}」`);
    await press(a.page, '覆盖');
    await confirmTitle(a.page, '云端有更新的版本');
    expect(await text(a.page, '#cfm-desc')).toMatch(
      /^小吴 在 \d+\/\d\d \d\d:\d\d 上传过新版本（云端已经是第 3 版）。\n覆盖：用你的版本盖掉它（云端只保留最新一版，它那一版就没有了）\n另存为副本：在同一个文件夹里新建一个作品$/,
    );
    await settled(a.page);
    await a.page.screenshot({ path: join(SHOTS, 'cloud-conflict.png') });
    await press(a.page, '覆盖');
    expect((await lastTaskEnds(a.page)).state).toBe('done');
    expect((await work(NAME)).version).toBe(4);
    await closeTransfers(a.page);

    // B, still at version 3, edits and meets A's version 4: a copy this time.
    const dir = linkedDir(b, wid)!;
    editCue(dir, '第一句（小吴再改）');
    await uploadFromLibrary(b.page, NAME);
    await confirmTitle(b.page, `「茶苑」里已有「${NAME}」`);
    await press(b.page, '覆盖');
    await confirmTitle(b.page, '云端有更新的版本');
    await press(b.page, '另存为副本');
    expect((await lastTaskEnds(b.page)).state).toBe('done');
    const copy = await work(`${NAME} 副本`);
    expect(copy.version).toBe(1);
    expect((await work(NAME)).version).toBe(4);
    expect(linkOf(dir).workId).toBe(copy.id);
    await closeTransfers(b.page);
  });

  it('asks before a download overwrites local changes', async () => {
    editCue(draft.dir, '第一句（老舍没传的改动）');
    await showLocal(a.page);
    await showCloud(a.page);
    expect(await cloudRow(a.page, NAME).locator('.xtag').textContent()).toBe('本地有修改');
    expect(await cloudRow(a.page, `${NAME} 副本`).locator('.xtag').count()).toBe(0);
    await settled(a.page);
    await a.page.screenshot({ path: join(SHOTS, 'cloud-works.png') });
    await cloudRow(a.page, NAME).click({ button: 'right' });
    await a.page.click('#row-menu [data-act="down"]');
    await confirmTitle(a.page, '本地有还没上传的修改');
    expect(await text(a.page, '#cfm-desc')).toBe(
      `下载云端第 4 版会把本地草稿「${NAME}」的修改覆盖掉。\n要保留的话先取消，在本地草稿里「复制」一份，或者先上传。`,
    );
    expect(await text(a.page, '#cfm-btns .primary')).toBe('覆盖本地修改');
    await press(a.page, '取消');
    expect(await text(a.page, '#cloud-msg')).not.toContain('已加入下载');
    expect(JSON.parse(readFileSync(join(draft.dir, 'draft.json'), 'utf8')).cues[0].text).toBe(
      '第一句（老舍没传的改动）',
    );

    await cloudRow(a.page, NAME).dblclick();
    await confirmTitle(a.page, '本地有还没上传的修改');
    await press(a.page, '覆盖本地修改');
    // Opened afterwards, as a double click asks.
    await a.page.waitForSelector('#editor:not([hidden])', { timeout: 30_000 });
    expect(linkOf(draft.dir).version).toBe(4);
    expect(JSON.parse(readFileSync(join(draft.dir, 'draft.json'), 'utf8')).cues[0].text).toBe('第一句（老舍改）');
  });
});

describe('the transfer list', () => {
  it('cancels a running upload, shows "已取消", and a later upload completes', async () => {
    const page = a.page;
    await page.evaluate(() =>
      fetch('/win/close', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' }),
    );
    await page.waitForSelector('#home:not([hidden])');
    const big = writeRichDraft(a.app.host.dataDir, media, 'draftA2', '长录音');
    ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=220:duration=240', '-ac', '2', '-ar', '48000', big.files['m-voice']!);
    gate.hold(4 << 20);
    await uploadFromLibrary(page, '长录音', '茶苑');
    await gate.held();
    await page.waitForFunction(() =>
      /正在上传 voice\.wav（\d\/\d） · /.test(
        document.querySelector('#xfer-list .xrow.running .xrow-info')?.textContent ?? '',
      ),
    );
    expect(await text(page, '#xfer-badge')).toBe('1');
    await settled(page);
    await page.screenshot({ path: join(SHOTS, 'cloud-transfers.png') });
    await page.click('#xfer-list .xrow.running .xrow-cancel');
    expect(await lastTaskEnds(page)).toEqual({ state: 'cancelled', info: '已取消' });
    expect(await page.isHidden('#xfer-badge')).toBe(true);
    gate.release();

    await closeTransfers(page);
    await uploadFromLibrary(page, '长录音');
    await confirmTitle(page, '「茶苑」里已有「长录音」');
    await press(page, '覆盖');
    expect((await lastTaskEnds(page)).state).toBe('done');
    expect((await work('长录音')).version).toBe(1);
    expect(await page.$$eval('#xfer-list .xrow', (r) => r.map((x) => x.className))).toEqual([
      'xrow done',
      'xrow cancelled',
      'xrow done',
      'xrow done',
      'xrow done',
    ]);
    await page.click('#xfer-clear');
    expect(await text(page, '#xfer-list')).toBe('☁︎当前暂无正在上传的项目');
    await page.screenshot({ path: join(SHOTS, 'cloud-transfers-empty.png') });
    await page.click('[data-xtab="down"]');
    expect(await text(page, '#xfer-list')).toContain('当前暂无正在下载的项目');
  });
});

describe('the other ways in', () => {
  it('uploads ticked drafts from the cloud page into the current folder, each hinted by its link', async () => {
    const page = b.page;
    writeRichDraft(b.app.host.dataDir, media, 'draftB2', '第二幕');
    await showCloud(page);
    await page.click('#cloud-mkdir');
    await page.fill('#input-value', '第二幕稿');
    await page.click('#input-ok');
    await cloudRow(page, '第二幕稿').click();
    await page.waitForFunction(() => document.getElementById('cloud-crumbs')!.textContent === '茶苑›第二幕稿');
    await page.click('#cloud-upload');
    await page.waitForSelector('#dlg-pick-draft[open]');
    expect(await text(page, '#pick-desc')).toBe(
      '上传到「茶苑 › 第二幕稿」。已经关联云端作品的草稿，会作为那个作品的新版本上传（不管它在哪个空间、哪个文件夹）。',
    );
    const hints = await page.$$eval('#pick-list .pick-row', (r) =>
      r.map((x) => `${x.querySelector('.pick-name')!.textContent}｜${x.querySelector('.pick-hint')!.textContent}`),
    );
    expect(hints.sort()).toEqual([`${NAME}｜→ 根目录 里的「${NAME} 副本」（没有修改）`, '第二幕｜新作品'].sort());
    await settled(page);
    await page.screenshot({ path: join(SHOTS, 'cloud-pick-drafts.png') });
    await page.check('#pick-list .pick-row:has-text("第二幕") input');
    await page.click('#pick-ok');
    expect(await text(page, '#cloud-msg')).toBe('1 个草稿已加入上传');
    expect((await lastTaskEnds(page)).state).toBe('done');
    await closeTransfers(page);
    const added = await work('第二幕');
    expect(added.version).toBe(1);
    const folder = (await a.api.space(sid)).folders.find((f) => f.name === '第二幕稿')!;
    expect(added.folderId).toBe(folder.id);
  });

  it('tells a full space with its figures and opens its recycle bin instead of a failure notice', async () => {
    const c = await user('13500135002', '小刘', (data) => writeRichDraft(data, media, 'draftC1', '小样'));
    cloud.admin('set-tier', '13500135002', '小');
    await showCloud(c.page, '我的空间');
    await uploadFromLibrary(c.page, '小样');
    await confirmTitle(c.page, '「我的空间」空间不够了');
    expect(await text(c.page, '#cfm-desc')).toMatch(
      /^这次要上传 \d+ KB，空间还剩 50 KB（共 50 KB）。可以删掉不用的作品，回收站里的也占容量，可以彻底删除；或者联系站长加大空间。$/,
    );
    expect(await c.page.$$eval('#cfm-btns button', (b) => b.map((x) => x.textContent))).toEqual([
      '知道了',
      '打开回收站',
    ]);
    await c.page.waitForSelector('#xfer-list .xrow.error');
    await press(c.page, '打开回收站');
    await c.page.waitForSelector('[data-ctab="trash"].on');
    await c.page.waitForFunction(() => document.getElementById('cloud-crumbs')!.textContent === '回收站');
    expect(await c.page.isVisible('#view-cloud')).toBe(true);
    // The upload's end has been handled (its draft is linked, the library re-read), with no notice.
    await c.page.waitForFunction(() => document.querySelector('#draft-rows .cloud-note') !== null);
    expect(await c.page.isHidden('#dlg-confirm')).toBe(true);
  });
});
