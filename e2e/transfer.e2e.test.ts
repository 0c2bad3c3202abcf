// The transfer engine in the application's page against a real kestavo-cloud: two users share a
// public space, upload, re-upload, download, collide and cancel; then the service and the
// application are killed in the middle of transfers.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Cloud } from './support/cloud';
import { signIn, type CloudApp } from './support/cloud-app';
import { cloudSuite } from './support/cloud-suite';
import { startHost } from './support/host';
import { booted, openApp } from './support/page';
import {
  editDraft,
  kvx,
  loadEngine,
  md5File,
  randomFile,
  readJson,
  waitProgress,
  writeDraft,
  type MaterialSpec,
} from './support/transfer';

const suite = cloudSuite();
let cloud: Cloud;
beforeAll(() => {
  cloud = suite.cloud();
});

/** A signed-in user with the engine loaded into the page. */
async function user(phone: string, nickname: string, root?: string): Promise<CloudApp> {
  const app = await suite.open(undefined, root);
  await signIn(app.page, cloud, phone, nickname);
  await loadEngine(app.page);
  return app;
}

async function sharedSpace(a: Page, b: Page, name: string): Promise<string> {
  const space = (await kvx(a, 'call', 'createSpace', name)) as { id: string };
  const invite = (await kvx(a, 'call', 'createInvite', space.id, 7)) as { code: string };
  await kvx(b, 'call', 'joinInvite', invite.code);
  return space.id;
}

/** Two members of a new public space. */
async function pair(phones: [string, string], names: [string, string], space: string) {
  const a = await user(phones[0], names[0]);
  const b = await user(phones[1], names[1]);
  return { a, b, sid: await sharedSpace(a.page, b.page, space) };
}

async function upload(page: Page, dir: string, spaceId: string) {
  return kvx(page, 'ended', await kvx(page, 'startUpload', dir, spaceId, null));
}

async function download(page: Page, spaceId: string, workId: string) {
  return kvx(page, 'ended', await kvx(page, 'startDownload', spaceId, workId, ''));
}

const link = (dir: string) => readJson(join(dir, 'cloud.json'));
const draftOf = (dir: string) => readJson(join(dir, 'draft.json'));
const work = async (page: Page, sid: string, wid: string) =>
  (await kvx(page, 'call', 'getWork', sid, wid)) as { name: string; version: number; folderId: string | null };

/** The files of one upload: every kind of material, a waveform, a picture cover and cover.png. */
function fixture(app: CloudApp, id: string, sizes = { audio: 300_000, video: 2_000_000 }) {
  const src = join(app.root, 'src', id);
  const m = (mid: string, kind: MaterialSpec['kind'], file: string, size: number): MaterialSpec => ({
    id: mid,
    kind,
    name: file,
    path: randomFile(join(src, file), size),
  });
  const materials = [
    m('au', 'audio', '旁白.mp3', sizes.audio),
    m('im', 'image', '片头.png', 40_000),
    m('vi', 'video', '正片.mp4', sizes.video),
    m('sr', 'srt', '字幕.srt', 2_000),
  ];
  const cover = randomFile(join(src, '封面.jpg'), 30_000);
  const dir = writeDraft(app.host.dataDir, id, {
    name: `稿${id}`,
    materials,
    cover: { source: 'image', path: cover },
  });
  randomFile(join(dir, 'waveform', 'au.bin'), 5_000);
  randomFile(join(dir, 'cover.png'), 20_000);
  return { dir, materials, cover };
}

describe('transfers between two users', () => {
  it('uploads, re-uploads unchanged, downloads, and settles conflicts by overwrite and by copy', async () => {
    const { a, b, sid } = await pair(['13700137001', '13700137002'], ['甲', '乙'], '校对组');
    const f = fixture(a, 'd1');

    const up1 = await upload(a.page, f.dir, sid);
    expect([up1.state, up1.step, up1.name]).toEqual(['done', '已上传', '稿d1']);
    const wid = up1.workId;
    expect(link(f.dir)).toMatchObject({ spaceId: sid, workId: wid, version: 1, folderId: null });
    const local = draftOf(f.dir);
    expect(local.materials.find((x: MaterialSpec) => x.id === 'vi')).toMatchObject({
      path: f.materials[2]!.path,
      md5: md5File(f.materials[2]!.path),
    });
    expect(link(f.dir).syncedAt).toBe(local.updatedAt);
    // Everything but the video went up.
    const sent = f.materials.filter((x) => x.kind !== 'video').reduce((s, x) => s + statSync(x.path).size, 0);
    expect(up1.total).toBe(sent + 30_000 + 5_000 + 20_000);

    const up2 = await upload(a.page, f.dir, sid);
    expect([up2.state, up2.total, link(f.dir).version]).toEqual(['done', 0, 2]);

    const down = await download(b.page, sid, wid);
    expect([down.state, down.name]).toEqual(['done', '稿d1']);
    const bd = draftOf(down.dir);
    for (const orig of f.materials.filter((x) => x.kind !== 'video')) {
      const got = bd.materials.find((x: MaterialSpec) => x.id === orig.id);
      expect(got.path.startsWith(join(down.dir, 'media'))).toBe(true);
      expect(md5File(got.path)).toBe(md5File(orig.path));
    }
    expect(bd.materials.find((x: MaterialSpec) => x.id === 'vi').path).toBe('');
    expect(md5File(join(down.dir, 'waveform', 'au.bin'))).toBe(md5File(join(f.dir, 'waveform', 'au.bin')));
    expect(md5File(join(down.dir, 'cover.png'))).toBe(md5File(join(f.dir, 'cover.png')));
    expect(md5File(bd.cover.path)).toBe(md5File(f.cover));
    expect(bd.coverPng).toBeUndefined();
    expect(link(down.dir)).toMatchObject({ workId: wid, version: 2, syncedAt: bd.updatedAt });

    // A second download re-fetches nothing and updates the same folder.
    const again = await download(b.page, sid, wid);
    expect([again.dir, again.total]).toEqual([down.dir, 0]);

    editDraft(down.dir, (d) => (d.cues[0].text = '乙改过'));
    expect((await upload(b.page, down.dir, sid)).state).toBe('done');
    expect(link(down.dir).version).toBe(3);

    // 甲 edits the version 2 it has: the service answers with the conflict question.
    editDraft(f.dir, (d) => (d.cues[0].text = '甲改过'));
    const id = await kvx(a.page, 'startUpload', f.dir, sid, null);
    await a.page.waitForSelector('#dlg-confirm[open]');
    expect(await a.page.textContent('#cfm-title')).toBe('云端有更新的版本');
    const desc = (await a.page.textContent('#cfm-desc'))!;
    expect(desc).toMatch(/^乙 在 .+ 上传过新版本（云端已经是第 3 版）。\n覆盖：用你的版本盖掉它/);
    expect(await a.page.$$eval('#cfm-btns button', (bs) => bs.map((x) => x.textContent))).toEqual([
      '覆盖',
      '另存为副本',
      '取消',
    ]);
    await a.page.click('#cfm-btns button:text("覆盖")');
    expect((await kvx(a.page, 'ended', id)).state).toBe('done');
    expect([link(f.dir).version, (await work(a.page, sid, wid)).version]).toEqual([4, 4]);

    editDraft(down.dir, (d) => (d.cues[0].text = '乙又改'));
    const id2 = await kvx(b.page, 'startUpload', down.dir, sid, null);
    await b.page.waitForSelector('#dlg-confirm[open]');
    await b.page.click('#cfm-btns button:text("另存为副本")');
    const copy = await kvx(b.page, 'ended', id2);
    expect(copy.state).toBe('done');
    expect(copy.workId).not.toBe(wid);
    expect(copy.total).toBeGreaterThan(0);
    expect(await work(b.page, sid, copy.workId)).toMatchObject({ name: '稿d1 副本', version: 1 });
    expect(link(down.dir)).toMatchObject({ workId: copy.workId, version: 1 });
    expect((await work(a.page, sid, wid)).version).toBe(4);
  });

  it('refuses to download the work the editor shows, and uploads what the editor holds', async () => {
    const a = await user('13700137003', '丙');
    const sid = ((await kvx(a.page, 'call', 'listSpaces')) as { spaces: Array<{ id: string }> }).spaces[0]!.id;
    const f = fixture(a, 'd2');
    await kvx(a.page, 'openInEditor', f.dir);
    await kvx(a.page, 'editInEditor', '编辑器里的改动');
    const up = await upload(a.page, f.dir, sid);
    expect(up.state).toBe('done');
    const committed = (await kvx(a.page, 'call', 'downloadManifest', sid, up.workId)) as { draft: string };
    const text = await (await fetch(committed.draft)).text();
    expect(JSON.parse(text).cues[0].text).toBe('编辑器里的改动');
    const down = await download(a.page, sid, up.workId);
    expect([down.state, down.error]).toEqual(['error', '这个作品正在编辑，先回首页再下载']);
    await kvx(a.page, 'leaveEditor');
  });

  it('a cancelled upload ends "已取消" and a later one completes', async () => {
    const a = await user('13700137004', '丁');
    const sid = ((await kvx(a.page, 'call', 'listSpaces')) as { spaces: Array<{ id: string }> }).spaces[0]!.id;
    const f = fixture(a, 'd3', { audio: 200 << 20, video: 1000 });
    const id = await kvx(a.page, 'startUpload', f.dir, sid, null);
    const waiting = await kvx(a.page, 'startUpload', f.dir, sid, null);
    await kvx(a.page, 'cancel', waiting);
    expect(await kvx(a.page, 'task', waiting)).toMatchObject({ state: 'cancelled', step: '已取消' });
    await waitProgress(a.page, id, 0.05);
    await kvx(a.page, 'cancel', id);
    const ended = await kvx(a.page, 'ended', id);
    expect([ended.state, ended.step, ended.error]).toEqual(['cancelled', '已取消', '']);
    expect(ended.base).toBeLessThan(ended.total);
    expect(link(f.dir).version).toBe(0);
    const later = await upload(a.page, f.dir, sid);
    expect([later.state, link(f.dir).version]).toEqual(['done', 1]);
  });
});

describe('transfers through failures', () => {
  it('a service killed during an upload keeps only acknowledged versions; the next upload completes', async () => {
    const a = await user('13700137005', '戊');
    const sid = ((await kvx(a.page, 'call', 'listSpaces')) as { spaces: Array<{ id: string }> }).spaces[0]!.id;
    const f = fixture(a, 'd4');
    const first = await upload(a.page, f.dir, sid);
    expect(first.state).toBe('done');
    const big = randomFile(join(a.root, 'src', 'd4', '长录音.wav'), 200 << 20);
    editDraft(f.dir, (d) =>
      d.materials.push({ id: 'big', kind: 'audio', name: '长录音.wav', path: big, size: 1, duration: 1 }),
    );
    const draftBefore = readFileSync(join(f.dir, 'draft.json'), 'utf8');
    const linkBefore = readFileSync(join(f.dir, 'cloud.json'), 'utf8');
    const id = await kvx(a.page, 'startUpload', f.dir, sid, null);
    await waitProgress(a.page, id, 0.2);
    await cloud.kill();
    const failed = await kvx(a.page, 'ended', id);
    expect(failed.state).toBe('error');
    expect(readFileSync(join(f.dir, 'draft.json'), 'utf8')).toBe(draftBefore);
    expect(readFileSync(join(f.dir, 'cloud.json'), 'utf8')).toBe(linkBefore);
    await cloud.restart();
    expect((await work(a.page, sid, first.workId)).version).toBe(1);
    const next = await upload(a.page, f.dir, sid);
    expect([next.state, link(f.dir).version, (await work(a.page, sid, first.workId)).version]).toEqual(['done', 2, 2]);
  });

  it('a corrupted object is refused on download and leaves no file behind', async () => {
    const { a, b, sid } = await pair(['13700137006', '13700137009'], ['己', '壬'], '坏文件');
    const f = fixture(a, 'd5');
    const up = await upload(a.page, f.dir, sid);
    const srt = f.materials.find((x) => x.kind === 'srt')!;
    const name = `${md5File(srt.path)}.srt`;
    const stored = execFileSync('find', [cloud.data, '-name', name], { encoding: 'utf8' }).trim().split('\n')[0]!;
    const bytes = readFileSync(stored);
    bytes[10] = bytes[10]! ^ 0xff;
    writeFileSync(stored, bytes);
    const down = await download(b.page, sid, up.workId);
    expect([down.state, down.error]).toEqual(['error', '字幕.srt 下载下来不完整，请重新下载']);
    const target = join(b.host.dataDir, 'drafts', `dl-${up.workId}`);
    expect(existsSync(join(target, 'media', name))).toBe(false);
    expect(existsSync(join(target, 'media', `${name}.part`))).toBe(false);
    expect(existsSync(join(target, 'draft.json')) || existsSync(join(target, 'cloud.json'))).toBe(false);
    // Whatever stayed is whole: the next attempt trusts files of the right size.
    for (const kept of readdirSync(join(target, 'media'))) {
      expect(md5File(join(target, 'media', kept))).toBe(kept.split('.')[0]);
    }
  });

  it('a large download whose application is killed at 40 % resumes from its part file', async () => {
    const a = await user('13700137007', '庚');

    const b = await user('13700137008', '辛');
    const home = b.root;
    const sid = await sharedSpace(a.page, b.page, '大文件');
    const f = fixture(a, 'd6', { audio: 200 << 20, video: 1000 });
    const up = await upload(a.page, f.dir, sid);
    expect(up.state).toBe('done');
    const id = await kvx(b.page, 'startDownload', sid, up.workId, '');
    await waitProgress(b.page, id, 0.4);
    await b.host.kill();
    const audio = f.materials[0]!;
    const part = join(
      home,
      'data',
      'com.kestavo.cut',
      'drafts',
      `dl-${up.workId}`,
      'media',
      `${md5File(audio.path)}.mp3.part`,
    );
    const kept = statSync(part).size;
    expect(kept).toBeGreaterThan(0.3 * statSync(audio.path).size);

    const host = await startHost({ env: { KVCUT_API: cloud.api }, root: home });
    try {
      const page = await openApp(suite.browser(), host.url, 'linux');
      await booted(page);
      await loadEngine(page);
      const again = await kvx(page, 'startDownload', sid, up.workId, '');
      // Subscribed before the manifest comes back, so before any byte can move.
      const firstSeen = kvx(page, 'firstProgress', again);
      const done = await kvx(page, 'ended', again);
      expect(done.state).toBe('done');
      // The first progress report already counts the bytes kept from the killed attempt.
      expect(await firstSeen).toBeGreaterThanOrEqual(kept);
      const got = draftOf(done.dir).materials.find((x: MaterialSpec) => x.id === 'au').path;
      expect(md5File(got)).toBe(md5File(audio.path));
      expect(existsSync(`${got}.part`)).toBe(false);
      await page.context().close();
    } finally {
      await host.stop();
    }
  });
});
