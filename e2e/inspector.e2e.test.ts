// The inspector and the cover against browser mode: subtitle style edits for every cue as one undo
// step, the presets and their active mark, a title's placement measured on the stage's pixels, a
// picture's quick scale remembered for the next image, the audio clip's note, the frame cover's
// pixels against FFmpeg's frame, undo of "不用封面", and pictures of the four forms.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { backHome, draftsDir, row } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';
import { newDraft } from '../ui/model/draft';
import { defaultTextStyle } from '../ui/model/defaults';
import type { Draft } from '../ui/model';
import { ffmpeg, frameAt, rawPsnr } from './support/media';
import { canvasBox, makePicture, nextDraw, pointAt, rowsOf, seedDraft } from './support/timeline';

let browser: Browser;
let host: ServedHost;
let page: Page;
const media = join(tmpdir(), `kvcut-insp-media-${process.pid}`);
const shots = process.env.KVCUT_SCREENSHOTS ?? join(process.cwd(), 'e2e', 'artifacts');

const stored = () => JSON.parse(readFileSync(join(draftsDir(host.dataDir), 'insp', 'draft.json'), 'utf8'));

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  mkdirSync(media, { recursive: true });
  makePicture(join(media, 'pic.png'));
  makePicture(join(media, 'pic2.png'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=20', '-ac', '2', join(media, 'tone.mp3'));
  ffmpeg('-f', 'lavfi', '-i', 'smptehdbars=s=1280x720:d=4:r=25', '-pix_fmt', 'yuv420p', join(media, 'bars.mp4'));
  host = await startHost({ dialogs: [join(media, 'pic2.png')] });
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
  rmSync(media, { recursive: true, force: true });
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

/** A draft with a title over a picture, a recording placed at 10 s from its 5th second, and a cue. */
function clipsDraft(): Draft {
  const d = newDraft('片段');
  d.materials.push(
    {
      id: 'pic',
      kind: 'image',
      name: '图.png',
      path: join(media, 'pic.png'),
      size: 1,
      duration: 0,
      width: 320,
      height: 180,
    },
    { id: 'rec', kind: 'audio', name: '录音.mp3', path: join(media, 'tone.mp3'), size: 1, duration: 20 },
  );
  d.visual.push({
    id: 'v1',
    materialId: 'pic',
    start: 0,
    in: 0,
    duration: 20,
    volume: 1,
    muted: false,
    scale: 1,
    x: 0,
    y: 0,
  });
  d.audio.push({ id: 'a1', materialId: 'rec', start: 10, in: 5, duration: 5, volume: 1, muted: false });
  d.texts.push({ id: 't1', text: '大标题', start: 0, duration: 20, style: defaultTextStyle() });
  d.cues.push({ id: 'c1', start: 0, end: 2, text: '一句字幕' });
  return d;
}

async function openAtProofZoom(draft: Draft) {
  if (await page.isVisible('#editor')) await backHome(page);
  await page.click('[data-nav="local"]'); // the library read again, seeded draft included
  await row(page, draft.name).click();
  await page.waitForSelector('#editor:not([hidden])');
  const drawn = nextDraw(page);
  await page.click('#tl-proof');
  await drawn;
  const box = await canvasBox(page);
  const rows = rowsOf(box, draft);
  return (kind: 'text' | 'visual' | 'audio' | 'cue', t: number) =>
    pointAt(
      box,
      rows.find((r) => r.kind === kind)!,
      t,
      80,
      10,
    );
}

const storedAt = (id: string): Draft =>
  JSON.parse(readFileSync(join(draftsDir(host.dataDir), id, 'draft.json'), 'utf8'));

async function saved(id: string, check: (d: Draft) => boolean): Promise<Draft> {
  for (let i = 0; i < 100 && !check(storedAt(id)); i++) await new Promise((r) => setTimeout(r, 100));
  return storedAt(id);
}

describe('the inspector with a clip selected', () => {
  const draft = clipsDraft();
  let at: Awaited<ReturnType<typeof openAtProofZoom>>;

  beforeAll(async () => {
    seedDraft(host.dataDir, draft);
    at = await openAtProofZoom(draft);
  });

  it('keeps pictures of the four forms', async () => {
    const top = () => page.evaluate(() => document.getElementById('inspector')!.scrollTo(0, 0));
    await top();
    await page.locator('#inspector').screenshot({ path: join(shots, 'inspector-1-subtitles.png') });
    for (const [kind, t, head, shot] of [
      ['text', 1, '文本', 'inspector-2-text.png'],
      ['visual', 1, '画面', 'inspector-3-picture.png'],
      ['audio', 10.5, '音频', 'inspector-4-audio.png'],
    ] as const) {
      await page.mouse.click(...at(kind, t));
      await page.waitForFunction(
        (h) => document.querySelector('#inspector .insp-head')?.textContent?.startsWith(h),
        head,
      );
      await page.locator('#inspector').screenshot({ path: join(shots, shot) });
    }
  });

  it('notes where an audio clip at 10 s taken from the 5th second plays', async () => {
    await page.mouse.click(...at('audio', 10.5));
    await page.waitForSelector('#inspector .insp-note');
    const note = await page.textContent('#inspector .insp-note');
    expect(note).toContain('00:05.0');
    expect(note).toContain('00:10.0');
  });

  it('"顶对齐" puts the title\'s ink 0.165 font sizes below the frame\'s top, measured on the stage', async () => {
    await page.mouse.click(...at('text', 1));
    await page.waitForSelector('#inspector .place-top');
    await page.click('#inspector .place-top');
    // A press on an empty stretch past the cue leaves nothing selected: the selection frame and
    // the subtitle would ink the overlay too.
    await page.mouse.click(...at('cue', 8));
    await page.waitForSelector('#inspector .insp-text:disabled'); // the subtitle form: nothing selected
    const style = (await saved(draft.id, (d) => d.texts[0]!.style.y !== 0)).texts[0]!.style;
    await page.waitForTimeout(100);
    const inkTop = await page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>('.stage-overlay')!;
      const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      for (let y = 0; y < c.height; y++)
        for (let x = 0; x < c.width; x++) {
          const i = 4 * (y * c.width + x);
          if (data[i + 3]! > 200 && data[i]! > 230 && data[i + 1]! > 230 && data[i + 2]! > 230) return y / c.height;
        }
      return -1;
    });
    const size = style.fontSizeRel;
    // Never above the margin (the ink lies inside its box); the glyphs' own inset stays under 0.15.
    expect(inkTop).toBeGreaterThan(0.165 * size - 0.005);
    expect(inkTop).toBeLessThan((0.165 + 0.15) * size);
  });

  it('"79%" sets 0.79 on a picture and the next placed picture gets it', async () => {
    await page.mouse.click(...at('visual', 1));
    await page.click('#inspector button:text-is("79%")');
    await saved(draft.id, (d) => d.visual[0]!.scale === 0.79);
    await page.click('[data-edtab="materials"]');
    await page.click('#btn-import');
    const d = await saved(draft.id, (x) => x.visual.length === 2);
    expect(d.visual.map((v) => v.scale)).toEqual([0.79, 0.79]);
  });
});

describe('the frame cover', () => {
  const d = newDraft('帧封面');
  d.export.res = 720;
  d.materials.push({
    id: 'bars',
    kind: 'video',
    name: 'bars.mp4',
    path: join(media, 'bars.mp4'),
    size: 1,
    duration: 4,
    width: 1280,
    height: 720,
    hasAudio: false,
  });
  d.visual.push({
    id: 'v1',
    materialId: 'bars',
    start: 0,
    in: 0,
    duration: 4,
    volume: 1,
    muted: false,
    scale: 1,
    x: 0,
    y: 0,
  });
  d.texts.push({ id: 't1', text: '封面标题', start: 0, duration: 4, style: { ...defaultTextStyle(), y: 0.6 } });
  d.cues.push({ id: 'c1', start: 1, end: 3, text: '这句字幕不进封面' });
  const png = () => join(draftsDir(host.dataDir), d.id, 'cover.png');
  const pixels = (file: string) =>
    execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
      maxBuffer: 64 << 20,
    });

  beforeAll(async () => {
    seedDraft(host.dataDir, d);
    await openAtProofZoom(d);
  });

  it("takes the playhead's frame: FFmpeg's frame of the video with the title, without the subtitle", async () => {
    await page.locator('#stage-wrap').click({ position: { x: 2, y: 2 } });
    await page.keyboard.press('ArrowDown'); // the cue's start: 1 s, the subtitle on the stage
    await page.click('#btn-export');
    await page.waitForSelector('#dlg-export[open].m-form');
    await page.click('#ex-cover-edit');
    await page.waitForSelector('#dlg-cover[open]');
    await page.click('#cover-frame');
    await page.waitForFunction(() => document.getElementById('cover-desc')!.textContent === '时间线 00:00:01.0 这一帧');
    await page.locator('#dlg-cover').screenshot({ path: join(shots, 'cover-dialog-frame.png') });
    await page.click('#cover-done');
    await page.click('#ex-cancel');
    await saved(d.id, (x) => x.cover?.source === 'frame');
    const cover = pixels(png());
    const frame = frameAt(join(media, 'bars.mp4'), 1, 1280, 720);
    expect(cover.length).toBe(1280 * 720 * 3);
    // The subtitle's band (lower fifth) is the video's own picture…
    expect(rawPsnr(cover, frame, 1280, 576, 720)).toBeGreaterThan(30);
    // …while the title's (at y 0.6: about a fifth from the top) is not.
    expect(rawPsnr(cover, frame, 1280, 100, 200)).toBeLessThan(20);
  });

  it('undoing "不用封面" writes cover.png again with the same pixels', async () => {
    const before = pixels(png());
    await page.click('#btn-export');
    await page.waitForSelector('#dlg-export[open].m-form');
    await page.click('#ex-cover-edit');
    await page.waitForSelector('#dlg-cover[open]');
    await page.click('#cover-remove');
    await page.waitForFunction(() => document.getElementById('cover-desc')!.textContent === '');
    await page.click('#cover-done');
    await page.click('#ex-cancel');
    await saved(d.id, (x) => x.cover === undefined);
    for (let i = 0; i < 50 && existsSync(png()); i++) await page.waitForTimeout(100);
    await page.click('#btn-undo');
    await saved(d.id, (x) => x.cover?.source === 'frame');
    for (let i = 0; i < 50 && !existsSync(png()); i++) await page.waitForTimeout(100);
    await page.waitForTimeout(300);
    // The frame is decoded anew for the rewrite; the webview's decoder may round a few pixel
    // values one level apart between two decodes of the same frame (about 80 dB), where any other
    // frame or a missing title would be far below this.
    expect(rawPsnr(pixels(png()), before, 1280)).toBeGreaterThan(60);
  });
});
