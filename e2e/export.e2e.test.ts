// The export through the dialog, with the real host and FFmpeg: a 6 s draft with a picture, a
// title, subtitles and a recording split in two, exported as video and SRT; then a cancelled run.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { backHome, draftsDir, row } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { ffmpeg, frameAt, meanVolume, probe, psnr } from './support/media';
import { booted, openApp } from './support/page';

let browser: Browser;
let host: ServedHost;
let page: Page;
const media = mkdtempSync(join(tmpdir(), 'kvcut-export-media-'));
const out = join(media, 'out');

function writeDraft(dataDir: string, key: string, draft: object): void {
  const dir = join(draftsDir(dataDir), key);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'draft.json'), JSON.stringify(draft));
}

function draftRecord(name: string, duration: number, lastDir: string) {
  const style = {
    fontFamily: 'Noto Sans CJK SC',
    fontSizeRel: 0.06,
    color: '#ffffff',
    x: 0,
    y: -0.75,
    lineSpacing: 0.2,
    maxWidthRel: 0.9,
    scale: 1,
  };
  return {
    schema: 1,
    id: name,
    name,
    createdAt: 1,
    updatedAt: 1,
    ratio: '16:9',
    materials: [
      {
        id: 'pic',
        kind: 'image',
        name: 'pic.png',
        path: join(media, 'pic.png'),
        size: 1,
        duration: 0,
        width: 640,
        height: 360,
      },
      { id: 'tone', kind: 'audio', name: 'tone.mp3', path: join(media, 'tone.mp3'), size: 1, duration },
    ],
    visual: [{ id: 'v', materialId: 'pic', start: 0, in: 0, duration, volume: 1, muted: false, scale: 1, x: 0, y: 0 }],
    audio: [
      { id: 'a1', materialId: 'tone', start: 0, in: 0, duration: duration / 2, volume: 1, muted: false },
      {
        id: 'a2',
        materialId: 'tone',
        start: duration / 2,
        in: duration / 2,
        duration: duration / 2,
        volume: 1,
        muted: false,
      },
    ],
    texts: [{ id: 't', text: '标题', start: 0, duration: 2, style: { ...style, y: 0.6 } }],
    cues: [
      { id: 'c1', start: 0.5, end: 2, text: '第一句字幕' },
      { id: 'c2', start: 2.5, end: 4, text: '第二句' },
    ],
    subtitleStyle: style,
    export: {
      video: true,
      res: 480,
      format: 'mp4',
      fps: 25,
      bitrate: 'recommended',
      videoKbps: 1500,
      codec: 'h264',
      hwEncode: false,
      audioKbps: 128,
      audioRate: 48000,
      audio: false,
      audioFormat: 'mp3',
      audioFileKbps: 192,
      audioFileRate: 44100,
      subtitles: true,
      subtitleFormat: 'srt',
      lastDir,
    },
  };
}

beforeAll(async () => {
  mkdirSync(out);
  ffmpeg('-f', 'lavfi', '-i', 'color=c=0x2060c0:s=640x360', '-frames:v', '1', join(media, 'pic.png'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=6', '-ac', '2', '-b:a', '128k', join(media, 'tone.mp3'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=120', '-ac', '2', join(media, 'long.mp3'));
  host = await startHost();
  writeDraft(host.dataDir, 'short', {
    ...draftRecord('短片', 6, out),
    cover: { source: 'image', path: join(media, 'pic.png') },
    coverIntro: true,
  });
  // Enough distinct texts that FFmpeg starts before the last pictures are drawn; the last cue's
  // picture is among the last handed over.
  const manyOut = join(media, 'out-many');
  mkdirSync(manyOut);
  const many = draftRecord('多句', 6, manyOut);
  many.cues = [
    ...Array.from({ length: 50 }, (_, i) => ({ id: `m${i}`, start: i / 10, end: (i + 1) / 10, text: `第${i}句` })),
    { id: 'last', start: 5.2, end: 5.6, text: '最后一句字幕' },
  ];
  many.export.subtitles = false;
  writeDraft(host.dataDir, 'many', many);
  const long = draftRecord('长片', 120, out);
  long.export.res = 1080;
  long.materials[1]!.path = join(media, 'long.mp3');
  writeDraft(host.dataDir, 'long', long);
  browser = await launchChromium();
  page = await openApp(browser, host.url, 'linux');
  await booted(page);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

async function openDraftAndDialog(name: string): Promise<void> {
  await row(page, name).click();
  await page.waitForSelector('#editor:not([hidden])');
  await page.click('#btn-export');
  await page.waitForSelector('#dlg-export[open].m-form');
}

describe('export through the dialog', () => {
  it('exports a 6 s video with burned-in text and an SRT, mixed as the timeline says', async () => {
    await openDraftAndDialog('短片');
    expect(await page.textContent('#ex-title-name')).toBe('短片');
    expect(await page.textContent('#ex-dir')).toBe(out);
    expect(await page.textContent('#ex-info')).toContain('时长：6 秒');
    await page.screenshot({ path: join(tmpdir(), 'kvcut-export-form.png') });
    // The draft names a picture cover but its cover.png was never written: nothing to show yet…
    expect(await page.isVisible('#ex-cover-empty')).toBe(true);
    await page.click('#ex-go');
    await page.waitForSelector('#dlg-export.m-done', { timeout: 60_000 });
    // …until the export has rendered it.
    await page.waitForSelector('#ex-cover:not([hidden])');
    expect(await page.isVisible('#ex-cover-empty')).toBe(false);
    await page.screenshot({ path: join(tmpdir(), 'kvcut-export-done.png') });
    expect(await page.textContent('#ex-done-title')).toBe('导出成功');
    expect(await page.locator('#ex-files .ex-file-name').allTextContents()).toEqual([
      '短片.mp4',
      '短片-封面.jpg',
      '短片.srt',
    ]);

    // The cover opens the video for 0.1 s: the first frame is cover.png, the whole is 6.1 s long.
    const video = join(out, '短片', '短片.mp4');
    expect(Number(probe(video, 'format=duration'))).toBeCloseTo(6.1, 1);
    const coverPng = join(draftsDir(host.dataDir), 'short', 'cover.png');
    expect(psnr(video, coverPng)).toBeGreaterThan(25);
    expect(probe(video, 'stream=codec_name')).toContain('h264');
    expect(readFileSync(join(out, '短片', '短片.srt'), 'utf8')).toBe(
      '1\n00:00:00,500 --> 00:00:02,000\n第一句字幕\n\n2\n00:00:02,500 --> 00:00:04,000\n第二句\n',
    );
    // The split recording keeps its loudness on both sides of the cut.
    const before = meanVolume(video, 1, 1.5);
    const after = meanVolume(video, 3.5, 1.5);
    expect(Math.abs(before - after)).toBeLessThan(1.5);
    expect(Math.abs(before - meanVolume(join(media, 'tone.mp3'), 1, 1.5))).toBeLessThan(1.5);
    // The subtitle band differs while a cue is shown and not after it.
    const [w, h] = [854, 480];
    const band = (buf: Buffer) => buf.subarray(w * 3 * Math.floor(h * 0.8), w * 3 * Math.floor(h * 0.95));
    const withCue = band(frameAt(video, 1, w, h));
    const without = band(frameAt(video, 5, w, h));
    let differing = 0;
    for (let i = 0; i < withCue.length; i++) if (Math.abs(withCue[i]! - without[i]!) > 40) differing++;
    expect(differing).toBeGreaterThan(500);

    await page.click('#ex-cancel');
    await page.waitForSelector('#dlg-export:not([open])', { state: 'attached' });
    await backHome(page);
  });

  it('takes the playhead frame as the cover from the dialog: the picture and the title, no subtitle', async () => {
    await openDraftAndDialog('短片');
    await page.click('#ex-cover-edit');
    await page.waitForSelector('#dlg-cover[open]');
    expect(await page.textContent('#cover-desc')).toBe('图片：pic.png');
    await page.click('#cover-frame');
    await page.waitForFunction(() => document.getElementById('cover-desc')!.textContent === '时间线 00:00:00.0 这一帧');
    await page.screenshot({ path: join(tmpdir(), 'kvcut-cover-dialog.png') });
    await page.click('#cover-done');
    await page.waitForSelector('#dlg-cover:not([open])', { state: 'attached' });
    await page.click('#ex-cancel');
    await backHome(page);
    const saved = JSON.parse(readFileSync(join(draftsDir(host.dataDir), 'short', 'draft.json'), 'utf8'));
    expect(saved.cover).toEqual({ source: 'frame', time: 0 });
    // 854 × 480 at 480P: blue picture with the white title in its upper part.
    const png = join(draftsDir(host.dataDir), 'short', 'cover.png');
    expect(probe(png, 'stream=width,height').split('\n')).toEqual(['854', '480']);
  });

  it('writes an MP3 as long as the timeline beside the SRT, and an HEVC .mov tagged hvc1', async () => {
    await openDraftAndDialog('短片');
    await page.fill('#ex-name', '音频');
    await page.uncheck('#ex-video');
    await page.check('#ex-audio');
    await page.selectOption('#ex-afmt', 'mp3');
    await page.click('#ex-go');
    await page.waitForSelector('#dlg-export.m-done', { timeout: 60_000 });
    expect(await page.locator('#ex-files .ex-file-name').allTextContents()).toEqual(['音频.mp3', '音频.srt']);
    expect(Number(probe(join(out, '音频', '音频.mp3'), 'format=duration'))).toBeCloseTo(6, 0);
    await page.click('#ex-cancel');

    await page.click('#btn-export');
    await page.waitForSelector('#dlg-export[open].m-form');
    await page.fill('#ex-name', '高效');
    await page.check('#ex-video');
    await page.uncheck('#ex-audio');
    await page.uncheck('#ex-subs');
    await page.selectOption('#ex-format', 'mov');
    await page.selectOption('#ex-codec', 'hevc');
    expect(await page.isDisabled('#ex-hw')).toBe(true);
    await page.click('#ex-go');
    await page.waitForSelector('#dlg-export.m-done', { timeout: 120_000 });
    expect(await page.textContent('#ex-done-title')).toBe('导出成功');
    expect(probe(join(out, '高效', '高效.mov'), 'stream=codec_tag_string').split('\n')).toContain('hvc1');
    await page.click('#ex-cancel');
    await backHome(page);
  });

  it('burns in every cue of a draft whose later pictures are drawn while FFmpeg runs', async () => {
    await openDraftAndDialog('多句');
    await page.click('#ex-go');
    await page.waitForSelector('#dlg-export.m-done', { timeout: 60_000 });
    expect(await page.textContent('#ex-done-title')).toBe('导出成功');
    const video = join(media, 'out-many', '多句', '多句.mp4');
    const [w, h] = [854, 480];
    const band = (t: number) =>
      frameAt(video, t, w, h).subarray(w * 3 * Math.floor(h * 0.8), w * 3 * Math.floor(h * 0.95));
    const without = band(5.8);
    // The first cue, one of the middle part and the last one each leave ink in the band.
    for (const t of [0.05, 2.45, 5.4]) {
      const withCue = band(t);
      let differing = 0;
      for (let i = 0; i < withCue.length; i++) if (Math.abs(withCue[i]! - without[i]!) > 40) differing++;
      expect(differing, `${t} s`).toBeGreaterThan(300);
    }
    await page.click('#ex-cancel');
    await page.waitForSelector('#dlg-export:not([open])', { state: 'attached' });
    await backHome(page);
  });

  it('cancelled during the video run returns to the form and leaves no partial file or new folder', async () => {
    await openDraftAndDialog('长片');
    await page.click('#ex-go');
    await page.waitForSelector('#dlg-export.m-run');
    await page.waitForFunction(() => parseFloat(document.getElementById('ex-pct')!.textContent!) >= 2, null, {
      timeout: 60_000,
    });
    await page.click('#ex-cancel');
    await page.waitForSelector('#dlg-export.m-form', { timeout: 30_000 });
    expect(existsSync(join(out, '长片'))).toBe(false);
    expect(readdirSync(out).sort()).toEqual(['短片', '音频', '高效'].sort());
  });
});
