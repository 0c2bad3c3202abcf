// The materials in the page against browser mode: the import button (answered by the dialog
// script), relinking with a content check, and files dropped on the window. Media are made by
// FFmpeg here; drops are host events, injected by answering the page's event stream.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { backHome, createDraft, draftsDir, row, storedDrafts } from './support/drafts';
import { injectEvents, type EventInjector } from './support/events';
import { startHost, type ServedHost } from './support/host';
import { ffmpeg } from './support/media';
import { booted, openApp } from './support/page';

let browser: Browser;
let host: ServedHost;
let media: string;

const at = (name: string) => join(media, name);

interface StoredDraft {
  name: string;
  materials: { id: string; name: string; path: string; size: number; md5?: string }[];
  visual: { materialId: string; start: number; duration: number }[];
  audio: { materialId: string; start: number; duration: number }[];
  cover?: { source: string; path?: string };
}

function stored(name: string): StoredDraft | undefined {
  const key = storedDrafts(host.dataDir).get(name);
  if (!key) return undefined;
  return JSON.parse(readFileSync(join(draftsDir(host.dataDir), key, 'draft.json'), 'utf8')) as StoredDraft;
}

function draftDir(name: string): string {
  return join(draftsDir(host.dataDir), storedDrafts(host.dataDir).get(name)!);
}

async function eventually<T>(read: () => T | undefined | false, ms = 10_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = read();
    if (value) return value;
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function status(page: Page, text: string): Promise<void> {
  await page.waitForFunction((t) => document.getElementById('ed-status')?.textContent === t, text);
}

async function showMaterials(page: Page): Promise<void> {
  await page.click('[data-edtab="materials"]');
  await page.waitForSelector('#panel-materials:not([hidden])');
}

beforeAll(async () => {
  media = mkdtempSync(join(tmpdir(), 'kvcut-media-'));
  mkdirSync(join(media, 'dl'));
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x180', '-frames:v', '1', at('封面.png'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=f=330:d=6', '-ac', '2', '-c:a', 'libmp3lame', at('讲课 录音.mp3'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=f=500:d=3', '-ac', '2', '-c:a', 'libmp3lame', at('dl/别的.mp3'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=f=200:d=4', '-ac', '2', '-c:a', 'libmp3lame', at('片尾.mp3'));
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=s=160x120', '-frames:v', '1', at('-图 "二".jpg'));
  writeFileSync(at('说明.txt'), 'not media');
  host = await startHost({ dialogs: [[at('封面.png'), at('讲课 录音.mp3')], at('dl/别的.mp3'), '否'] });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

describe('materials in the editor', () => {
  let page: Page;
  let draft: string;

  it('imports a picture and a sound through the button: sound at 0, picture to its end, picture as cover', async () => {
    page = await openApp(browser, host.url, 'linux');
    await booted(page);
    draft = await createDraft(page);
    await showMaterials(page);
    expect(await page.textContent('#materials')).toBe('还没有素材。点「导入素材」，或者把文件拖进窗口。');
    expect(await page.textContent('.mat-hint')).toBe('也可以把文件拖进窗口');
    await page.click('#btn-import');
    await status(page, '导入了 2 个素材');

    const d = await eventually(() => {
      const s = stored(draft);
      return s && s.cover && s.audio.length > 0 && s.visual.length > 0 ? s : undefined;
    });
    const sound = d.materials.find((m) => m.name === '讲课 录音.mp3')!;
    const picture = d.materials.find((m) => m.name === '封面.png')!;
    expect(d.audio).toMatchObject([{ materialId: sound.id, start: 0 }]);
    expect(d.audio[0]!.duration).toBeCloseTo(6, 1);
    expect(d.visual).toMatchObject([{ materialId: picture.id, start: 0, duration: d.audio[0]!.duration }]);
    expect(d.cover).toEqual({ source: 'image', path: at('封面.png') });

    // The waveform of the sound lands beside the draft, 100 points a second.
    const wave = join(draftDir(draft), 'waveform', `${sound.id}.bin`);
    await eventually(() => existsSync(wave) && statSync(wave).size > 0);
    expect(Math.abs(statSync(wave).size - 600)).toBeLessThanOrEqual(3);

    const tiles = page.locator('.mat-tile');
    expect(await tiles.count()).toBe(2);
    expect(await page.locator('.mat-tile .mat-badge').allTextContents()).toEqual(['已添加', '已添加']);
    expect(await page.textContent(`.mat-tile[data-id="${sound.id}"] .mat-dur`)).toBe('00:00:06');
    const thumb = page.locator(`.mat-tile[data-id="${picture.id}"] img.mat-pic`);
    await page.waitForFunction((id) => {
      const img = document.querySelector<HTMLImageElement>(`.mat-tile[data-id="${id}"] img`);
      return img !== null && img.complete && img.naturalWidth === 320;
    }, picture.id);
    expect(await thumb.getAttribute('src')).toContain('/file/');
  });

  it('drags a tile: the label appears after 4 px, 8 px right of and below the pointer, and goes on release', async () => {
    const box = (await page.locator('.mat-tile .mat-meta').first().boundingBox())!;
    const x = box.x + 20;
    const y = box.y + 5;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 2, y + 2);
    expect(await page.locator('#drag-ghost').count()).toBe(0);
    await page.mouse.move(x + 30, y + 40);
    const ghost = (await page.locator('#drag-ghost').boundingBox())!;
    expect([ghost.x, ghost.y]).toEqual([x + 38, y + 48]);
    expect(await page.textContent('#drag-ghost')).toBe('封面.png');
    await page.mouse.up();
    expect(await page.locator('#drag-ghost').count()).toBe(0);
  });

  it('relinks a missing material to a file of other content only after asking; "no" leaves it missing', async () => {
    await backHome(page);
    const file = join(draftDir(draft), 'draft.json');
    const before = JSON.parse(readFileSync(file, 'utf8')) as StoredDraft;
    const sound = before.materials.find((m) => m.name === '讲课 录音.mp3')!;
    sound.path = at('gone/讲课 录音.mp3');
    sound.md5 = '0'.repeat(32);
    writeFileSync(file, JSON.stringify(before));
    // The library lists what is on disk at start.
    await page.reload();
    await booted(page);

    await row(page, draft).click();
    await page.waitForSelector('#editor:not([hidden])');
    await showMaterials(page);
    const tile = page.locator(`.mat-tile[data-id="${sound.id}"]`);
    await tile.locator('.mat-badge.danger', { hasText: '丢失' }).waitFor();
    await tile.hover();
    expect(await tile.locator('.mat-act').allTextContents()).toEqual(['关联']);
    await page.locator('#panel-materials').screenshot({ path: join('e2e', 'artifacts', 'materials-missing.png') });
    const asked = page.waitForRequest('**/win/message_dialog');
    await tile.locator('.mat-relink').hover();
    await page.mouse.down();
    await page.mouse.up();
    const question = JSON.parse((await asked).postData() ?? '{}') as { title: string; message: string };
    expect(question.title).toBe('关联素材');
    expect(question.message).toBe('「别的.mp3」和原来的「讲课 录音.mp3」不是同一个文件（内容不一样）。还是要用它吗？');
    await (await asked).response();
    // Answered "否": the draft keeps the old path and stays marked missing.
    expect(await page.textContent('#ed-status')).toBe('正在核对文件…');
    expect(await tile.locator('.mat-badge').textContent()).toBe('丢失');
    expect(await page.isDisabled('#btn-undo')).toBe(true);
    await backHome(page);
    expect(stored(draft)!.materials.find((m) => m.id === sound.id)).toMatchObject({
      path: at('gone/讲课 录音.mp3'),
      md5: '0'.repeat(32),
    });
  });

  it('imports the media of a drop with a text file, then names the text file; a drop on the home page is ignored', async () => {
    let events!: EventInjector;
    const dropPage = await openApp(browser, host.url, 'linux', async (p) => void (events = await injectEvents(p)));
    await booted(dropPage);
    const name = await createDraft(dropPage);
    await showMaterials(dropPage);
    await events.send('drag-drop', { paths: [at('说明.txt'), at('片尾.mp3'), at('-图 "二".jpg')], x: 600, y: 700 });
    await status(dropPage, '不支持的文件：说明.txt');
    const d = await eventually(() => {
      const s = stored(name);
      return s && s.audio.length > 0 && s.visual.length > 0 ? s : undefined;
    });
    expect(d.materials.map((m) => m.name)).toEqual(['片尾.mp3', '-图 "二".jpg']);
    expect(d.visual[0]!.duration).toBeCloseTo(d.audio[0]!.duration, 6);
    // Dropped on the timeline's canvas: both start at the time under the drop point.
    expect(d.audio[0]!.start).toBeGreaterThan(0);
    expect(d.visual[0]!.start).toBe(d.audio[0]!.start);
    expect(await dropPage.locator('.mat-tile').count()).toBe(2);
    await dropPage.screenshot({ path: join('e2e', 'artifacts', 'materials-after-drop.png') });

    // At home the store still holds this draft: a drop there must not reach it. The close request
    // that takes the page home comes through the stream this test answers.
    await dropPage.evaluate(() => {
      const w = window as unknown as { drawn: Promise<void> };
      w.drawn = new Promise<void>((r) => document.addEventListener('library-drawn', () => r(), { once: true }));
    });
    await events.send('window-close-requested', {});
    await dropPage.evaluate(() => (window as unknown as { drawn: Promise<void> }).drawn);
    await dropPage.waitForSelector('#home:not([hidden])');
    await events.send('drag-drop', { paths: [at('封面.png')], x: 600, y: 700 });
    expect(await dropPage.textContent('#ed-status')).toBe('不支持的文件：说明.txt');
    await row(dropPage, name).click();
    await dropPage.waitForSelector('#editor:not([hidden])');
    expect(await dropPage.locator('.mat-tile').count()).toBe(2);
    await dropPage.context().close();
  });
});
