import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model';
import { launchChromium } from './support/chromium';
import { backHome, row } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';
import { ffmpeg } from './support/media';
import { makePicture, seedDraft } from './support/timeline';

let browser: Browser;
let host: ServedHost;
let page: Page;
let media: string;
const errors: string[] = [];
const decoded: string[] = [];

function tone(path: string, seconds: number): void {
  ffmpeg('-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-ac', '2', '-ar', '48000', path);
}

function fixture(name: string, parts: (d: Draft) => void): Draft {
  const d = newDraft(name);
  d.materials.push(
    {
      id: 'pic',
      kind: 'image',
      name: '图.png',
      path: join(media, 'pic.png'),
      size: 1000,
      duration: 0,
      width: 320,
      height: 180,
    },
    { id: 'rec', kind: 'audio', name: '录音.wav', path: join(media, 'tone.wav'), size: 1000, duration: 20 },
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
  d.audio.push({ id: 'a1', materialId: 'rec', start: 0, in: 0, duration: 20, volume: 1, muted: false });
  d.cues.push({ id: 'c1', start: 1, end: 2.5, text: '第一句字幕' }, { id: 'c2', start: 4, end: 6, text: '第二句' });
  parts(d);
  return d;
}

async function open(draft: Draft, waves: Record<string, Uint8Array> = {}): Promise<void> {
  seedDraft(host.dataDir, draft, waves);
  if (await page.isVisible('#editor')) await backHome(page);
  await page.click('[data-nav="local"]');
  await row(page, draft.name).click();
  await page.waitForSelector('#editor:not([hidden])');
  // Keys go to the page, not to a field.
  await page.locator('#stage-wrap').click({ position: { x: 2, y: 2 } });
}

const shown = (): Promise<string> => page.locator('#time').innerText();
const seconds = (text: string): number => {
  const [h, m, s] = text.split(' / ')[0]!.split(':').map(Number);
  return h! * 3600 + m! * 60 + s!;
};

/** Fraction of the stage's pixels (in a screenshot) that are black. */
async function blackShare(): Promise<number> {
  const shot = await page.locator('#stage-media').screenshot();
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d')!;
    ctx.drawImage(img, 0, 0);
    const data = ctx.getImageData(0, 0, c.width, c.height).data;
    let black = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i]! + data[i + 1]! + data[i + 2]! < 30) black++;
    return black / (data.length / 4);
  }, shot.toString('base64'));
}

beforeAll(async () => {
  host = await startHost();
  media = join(host.dataDir, '..', 'media');
  mkdirSync(media, { recursive: true });
  makePicture(join(media, 'pic.png'));
  tone(join(media, 'tone.wav'), 20);
  browser = await launchChromium();
  page = await openApp(browser, host.url, 'linux');
  page.on('pageerror', (err) => errors.push(err.message));
  page.on('request', (req) => {
    if (req.url().includes('/ipc/decode_pcm')) decoded.push(req.postData() ?? '');
  });
  await booted(page);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

describe('playback in the editor', () => {
  it('plays from the playhead, moves the timeline playhead along, and pauses where it is', async () => {
    await open(fixture('播放', () => {}));
    expect(await shown()).toBe('00:00:00.0 / 00:00:20');
    await page.keyboard.press('Space');
    await expect.poll(() => page.locator('#btn-play').innerText()).toBe('❚❚');
    await expect.poll(async () => seconds(await shown()), { timeout: 8000 }).toBeGreaterThan(1);
    await page.keyboard.press('Space');
    await expect.poll(() => page.locator('#btn-play').innerText()).toBe('▶');
    const paused = await shown();
    await page.waitForTimeout(300);
    expect(await shown()).toBe(paused);
    expect(decoded.some((body) => body.includes('tone.wav'))).toBe(true);
    expect(errors).toEqual([]);
  });

  it('steps to the next cue and replays it to its end, stopping there', async () => {
    await open(fixture('重听', () => {}));
    await page.keyboard.press('ArrowDown');
    expect(await shown()).toBe('00:00:01.0 / 00:00:20');
    await page.keyboard.press('r');
    await expect.poll(() => page.locator('#btn-play').innerText()).toBe('❚❚');
    await expect.poll(() => page.locator('#btn-play').innerText(), { timeout: 8000 }).toBe('▶');
    expect(await shown()).toBe('00:00:02.5 / 00:00:20');
    // ↓ again goes to the second cue, ↑ back to the first
    await page.keyboard.press('ArrowDown');
    expect(await shown()).toBe('00:00:04.0 / 00:00:20');
    await page.keyboard.press('ArrowUp');
    expect(await shown()).toBe('00:00:01.0 / 00:00:20');
    expect(errors).toEqual([]);
  });

  it('shows black for a hidden visual track while its sound is still asked for', async () => {
    const draft = fixture('隐藏画面', (d) => {
      d.audio = [];
      d.materials[0] = {
        id: 'vid',
        kind: 'video',
        name: '片.webm',
        path: join(media, 'clip.webm'),
        size: 1000,
        duration: 8,
        width: 160,
        height: 90,
        hasAudio: true,
      };
      d.visual[0] = { ...d.visual[0]!, materialId: 'vid', duration: 8 };
      d.cues = [];
      d.trackHide.visual = true;
    });
    ffmpeg(
      '-f',
      'lavfi',
      '-i',
      'testsrc=size=160x90:rate=10:duration=8',
      '-f',
      'lavfi',
      '-i',
      'sine=duration=8',
      '-c:v',
      'libvpx',
      '-deadline',
      'realtime',
      '-cpu-used',
      '8',
      '-c:a',
      'libopus',
      '-shortest',
      join(media, 'clip.webm'),
    );
    // Shown, the video's picture is on the stage while it plays…
    await open({
      ...structuredClone(draft),
      id: `${draft.id}-shown`,
      name: '显示画面',
      trackHide: { ...draft.trackHide, visual: false },
    });
    await page.keyboard.press('Space');
    await expect.poll(async () => seconds(await shown()), { timeout: 8000 }).toBeGreaterThan(0.5);
    await expect.poll(blackShare).toBeLessThan(0.5);
    await page.keyboard.press('Space');
    // …and hidden, the stage is black while the clip's sound is still decoded (a copy of the
    // file, so that the chunks cached by the first run do not answer for it).
    copyFileSync(join(media, 'clip.webm'), join(media, 'hidden.webm'));
    draft.materials[0]!.path = join(media, 'hidden.webm');
    decoded.length = 0;
    await open(draft);
    await page.keyboard.press('Space');
    await expect.poll(async () => seconds(await shown()), { timeout: 8000 }).toBeGreaterThan(0.5);
    expect(await blackShare()).toBeGreaterThan(0.99);
    expect(decoded.some((body) => body.includes('hidden.webm'))).toBe(true);
    await page.keyboard.press('Space');
    expect(errors).toEqual([]);
  });

  it('shows the subtitle of the time on the stage while playing (a picture kept for the eye)', async () => {
    const wave = Uint8Array.from({ length: 2000 }, (_, i) => 60 + ((i * 7) % 190));
    await open(
      fixture('截图', (d) => (d.cues[0]!.start = 0)),
      { rec: wave },
    );
    await page.keyboard.press('Space');
    await expect.poll(async () => seconds(await shown()), { timeout: 8000 }).toBeGreaterThan(0.6);
    const shots = process.env.KVCUT_SCREENSHOTS ?? join(process.cwd(), 'e2e', 'artifacts');
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'playback-subtitle.png') });
    // The subtitle is drawn on the text layer: it has opaque pixels in its lower part.
    const inked = await page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>('.stage-overlay')!;
      const data = c
        .getContext('2d')!
        .getImageData(0, Math.round(c.height * 0.7), c.width, Math.round(c.height * 0.3)).data;
      let n = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i]! > 200) n++;
      return n;
    });
    expect(inked).toBeGreaterThan(200);
    await page.keyboard.press('Space');
  });

  it('remembers the chosen speed for the user, not in the draft, and follows it with ] and [', async () => {
    const draft = fixture('速度', () => {});
    await open(draft);
    await page.selectOption('#pb-speed', '1.5');
    await page.locator('#stage-wrap').click({ position: { x: 2, y: 2 } });
    await page.keyboard.press(']');
    expect(await page.inputValue('#pb-speed')).toBe('2');
    await page.keyboard.press(']'); // 2× is the fastest
    await page.keyboard.press('[');
    expect(await page.inputValue('#pb-speed')).toBe('1.5');
    await page.reload();
    await booted(page);
    expect(await page.inputValue('#pb-speed')).toBe('1.5');
    const stored = readFileSync(join(host.dataDir, 'drafts', draft.id, 'draft.json'), 'utf8');
    expect(stored).not.toContain('1.5');
    await page.evaluate(() => localStorage.removeItem('playbackSpeed'));
    await page.reload();
    await booted(page);
    expect(await page.inputValue('#pb-speed')).toBe('1');
    expect(errors).toEqual([]);
  });

  it('enters and leaves full-screen playback with its keys, the look and the button title following', async () => {
    await open(fixture('全屏', () => {}));
    expect(await page.getAttribute('#btn-fullscreen', 'title')).toBe('全屏播放（Ctrl+Shift+F，Esc 退出）');
    await page.keyboard.press('Control+Shift+F');
    await expect.poll(() => page.evaluate(() => document.body.classList.contains('fs'))).toBe(true);
    expect(await page.getAttribute('#btn-fullscreen', 'title')).toBe('退出全屏（Esc）');
    const stage = await page.locator('#stage-wrap').boundingBox();
    const viewport = page.viewportSize()!;
    expect(stage!.width).toBeGreaterThan(viewport.width - 2);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.evaluate(() => document.body.classList.contains('fs'))).toBe(false);
    expect(await page.getAttribute('#btn-fullscreen', 'title')).toBe('全屏播放（Ctrl+Shift+F，Esc 退出）');
    expect(errors).toEqual([]);
  });

  it('plays on, silent, when the sound file has vanished, and only images are on the stage', async () => {
    const draft = fixture('文件丢失', (d) => {
      d.materials[1]!.path = join(media, 'gone.wav');
    });
    await open(draft);
    await page.keyboard.press('Space');
    await expect.poll(async () => seconds(await shown()), { timeout: 10000 }).toBeGreaterThan(0.5);
    await page.keyboard.press('Space');
    expect(await blackShare()).toBeLessThan(0.5); // the picture is on the stage
    expect(errors).toEqual([]);
  });
});
