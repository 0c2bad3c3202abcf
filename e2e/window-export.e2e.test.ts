// The export in the real WebKitGTK window: a short draft exported through the dialog with real
// clicks, the file checked with ffprobe, and a frame in the middle held against what the stage
// draws for that time at the frame's own size (the window brought to 1280 × 720 in full-screen
// playback, where the stage's text layer is exactly the export's frame), composed over the picture.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { newDraft } from '../ui/model/draft';
import { defaultTextStyle } from '../ui/model/defaults';
import { HEADER_W } from '../ui/timeline/geometry';
import { ffmpeg, frameAt, probe, psnr, rawPsnr } from './support/media';
import { seedDraft } from './support/timeline';
import { artefactDir, openDraft, startWindow, type WindowApp } from './support/window';

const [W, H] = [1280, 720];
let win: WindowApp;
let media: string;
let out: string;
const draft = newDraft('窗口导出');

function fixture(): void {
  ffmpeg('-f', 'lavfi', '-i', `smptehdbars=s=${W}x${H}`, '-frames:v', '1', join(media, 'bg.png'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=6', '-ac', '2', '-b:a', '128k', join(media, 'tone.mp3'));
  draft.materials.push(
    { id: 'bg', kind: 'image', name: 'bg.png', path: join(media, 'bg.png'), size: 1, duration: 0, width: W, height: H },
    { id: 'rec', kind: 'audio', name: 'tone.mp3', path: join(media, 'tone.mp3'), size: 1, duration: 6 },
  );
  draft.visual.push({
    id: 'v1',
    materialId: 'bg',
    start: 0,
    in: 0,
    duration: 6,
    volume: 1,
    muted: false,
    scale: 1,
    x: 0,
    y: 0,
  });
  draft.audio.push({ id: 'a1', materialId: 'rec', start: 0, in: 0, duration: 6, volume: 1, muted: false });
  draft.texts.push({ id: 't1', text: '窗口里导出', start: 0, duration: 6, style: { ...defaultTextStyle(), y: 0.6 } });
  draft.cues.push({ id: 'c1', start: 1, end: 3, text: '第一句字幕' }, { id: 'c2', start: 3.5, end: 5, text: '第二句' });
  draft.cover = { source: 'image', path: join(media, 'bg.png') };
  draft.coverIntro = true;
  Object.assign(draft.export, { res: 720, fps: 25, video: true, audio: false, subtitles: true, lastDir: out });
}

/** For a picture of the settled dialog: its fade-in over and painted (the display lags the page a little). */
async function settled(): Promise<void> {
  await win.waitFor(() => document.getAnimations().every((a) => a.playState !== 'running'));
  await win.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await new Promise((r) => setTimeout(r, 500));
}

beforeAll(async () => {
  win = await startWindow({
    prepare: (root, dataDir) => {
      media = join(root, 'media');
      out = join(root, '导出');
      mkdirSync(media);
      mkdirSync(out);
      fixture();
      seedDraft(dataDir, draft);
    },
  });
  await openDraft(win, draft.name);
}, 180_000);

afterAll(async () => {
  await win?.stop();
});

describe('export in the real window', () => {
  const video = () => join(out, draft.name, `${draft.name}.mp4`);

  it('exports the draft through the dialog: a 6.1 s H.264 video with its sound, the cover first, and the SRT', async () => {
    await win.click('#btn-export');
    await win.waitFor(() => document.querySelector('#dlg-export[open].m-form') !== null);
    await settled();
    win.screenshot(join(artefactDir(), 'window-export-form.png'));
    await win.click('#ex-go');
    await win.waitFor(() => document.querySelector('#dlg-export.m-done') !== null, undefined, 180_000);
    await settled();
    win.screenshot(join(artefactDir(), 'window-export-done.png'));
    expect(await win.run(() => document.getElementById('ex-done-title')!.textContent)).toBe('导出成功');

    expect(Number(probe(video(), 'format=duration'))).toBeCloseTo(6.1, 1);
    expect(probe(video(), 'stream=codec_name').split('\n')).toEqual(['h264', 'aac']);
    expect(probe(video(), 'stream=width,height').split('\n').slice(0, 2)).toEqual([String(W), String(H)]);
    expect(psnr(video(), join(win.dataDir, 'drafts', draft.id, 'cover.png'))).toBeGreaterThan(25);
    expect(readFileSync(join(out, draft.name, `${draft.name}.srt`), 'utf8')).toBe(
      '1\n00:00:01,000 --> 00:00:03,000\n第一句字幕\n\n2\n00:00:03,500 --> 00:00:05,000\n第二句\n',
    );
    await win.click('#ex-cancel');
    await win.waitFor(() => document.querySelector('#dlg-export[open]') === null);
  });

  it('burns in what the stage draws: the middle frame against the stage text layer over the picture', async () => {
    // The playhead to 2 s with a real click on the ruler at the proofreading zoom (80 px/s).
    await win.click('#tl-proof');
    const ruler = await win.run(
      (x: number) => {
        const r = document.getElementById('timeline')!.getBoundingClientRect();
        return { x: r.x + x, y: r.y + 10 };
      },
      HEADER_W + 2 * 80,
    );
    await win.click(ruler);
    const shown = await win.waitFor(() => {
      const t = document.getElementById('time')!.textContent!.split(' / ')[0]!;
      return t.startsWith('00:00:0') ? Number(t.slice(6)) : null;
    });
    expect(Math.abs(shown - 2)).toBeLessThan(0.1);

    // Full-screen playback keeps a margin of 12 px above and below the stage: in a window that
    // much larger than the frame, the stage's text layer is drawn at the frame's own size.
    win.resize(W + 44, H + 24);
    win.key('ctrl+shift+f');
    const layer = await win.waitFor(
      ([w, h]: number[]) => {
        const c = document.querySelector<HTMLCanvasElement>('.stage-overlay')!;
        if (!document.body.classList.contains('fs') || c.width !== w || c.height !== h) return null;
        const rgba = c.getContext('2d')!.getImageData(0, 0, w!, h!).data;
        let text = '';
        for (let i = 0; i < rgba.length; i += 8192) text += String.fromCharCode(...rgba.subarray(i, i + 8192));
        return btoa(text);
      },
      [W, H],
      20_000,
    );
    win.screenshot(join(artefactDir(), 'window-export-stage-fullscreen.png'));
    win.key('Escape');

    const rgba = Buffer.from(layer, 'base64');
    const picture = execFileSync(
      'ffmpeg',
      ['-v', 'error', '-i', join(media, 'bg.png'), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      {
        maxBuffer: 64 << 20,
      },
    );
    const composed = Buffer.alloc(W * H * 3);
    for (let p = 0; p < W * H; p++) {
      const a = rgba[4 * p + 3]! / 255;
      for (let c = 0; c < 3; c++)
        composed[3 * p + c] = Math.round(rgba[4 * p + c]! * a + picture[3 * p + c]! * (1 - a));
    }
    // The cover intro puts timeline time t at t + 0.1 in the file.
    const frame = frameAt(video(), shown + 0.1, W, H);
    expect(rawPsnr(frame, composed, W)).toBeGreaterThan(28);
    // Text is really there: without the layer the picture alone is further from the frame.
    expect(rawPsnr(frame, picture, W)).toBeLessThan(rawPsnr(frame, composed, W) - 3);
  });
});
