// A frame cover chosen in the real WebKitGTK window, where the host composes it: cover.png holds
// FFmpeg's frame of the video with the title over it, and not the subtitle on the stage.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { newDraft } from '../ui/model/draft';
import { defaultTextStyle } from '../ui/model/defaults';
import { ffmpeg, frameAt, rawPsnr } from './support/media';
import { seedDraft } from './support/timeline';
import { openDraft, startWindow, type WindowApp } from './support/window';

const [W, H] = [1280, 720];
let win: WindowApp;
let bars: string;
const draft = newDraft('窗口封面');

function fixture(): void {
  ffmpeg('-f', 'lavfi', '-i', `testsrc2=s=${W}x${H}:d=4:r=25`, '-pix_fmt', 'yuv420p', bars);
  draft.materials.push({
    id: 'bars',
    kind: 'video',
    name: 'bars.mp4',
    path: bars,
    size: 1,
    duration: 4,
    width: W,
    height: H,
    hasAudio: false,
  });
  draft.visual.push({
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
  draft.texts.push({ id: 't1', text: '封面标题', start: 0, duration: 4, style: { ...defaultTextStyle(), y: 0.6 } });
  draft.cues.push({ id: 'c1', start: 0, end: 3, text: '这句字幕不进封面' });
  draft.export.res = 720;
}

beforeAll(async () => {
  win = await startWindow({
    prepare: (root, dataDir) => {
      mkdirSync(join(root, 'media'));
      bars = join(root, 'media', 'bars.mp4');
      fixture();
      seedDraft(dataDir, draft);
    },
  });
  await openDraft(win, draft.name);
}, 180_000);

afterAll(async () => {
  await win?.stop();
});

describe('the frame cover in the real window', () => {
  it("is FFmpeg's frame of the video with the title, without the subtitle", async () => {
    await win.click('#btn-export');
    await win.waitFor(() => document.querySelector('#dlg-export[open].m-form') !== null);
    await win.click('#ex-cover-edit');
    await win.waitFor(() => document.querySelector('#dlg-cover[open]') !== null);
    await win.click('#cover-frame');
    await win.waitFor(() => document.getElementById('cover-desc')!.textContent === '时间线 00:00:00.0 这一帧');
    await win.click('#cover-done');
    await win.click('#ex-cancel');
    const dir = join(win.dataDir, 'drafts', draft.id);
    const saved = () => JSON.parse(readFileSync(join(dir, 'draft.json'), 'utf8')) as { cover?: { source: string } };
    for (let i = 0; i < 100 && !(existsSync(join(dir, 'cover.png')) && saved().cover); i++)
      await new Promise((r) => setTimeout(r, 100));
    expect(saved().cover?.source).toBe('frame');
    // Composed by the host, which writes an opaque picture (colour type 2, RGB); the webview's
    // encoder writes RGBA.
    expect(readFileSync(join(dir, 'cover.png'))[25]).toBe(2);
    const cover = execFileSync(
      'ffmpeg',
      ['-v', 'error', '-i', join(dir, 'cover.png'), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      { maxBuffer: 64 << 20 },
    );
    const frame = frameAt(bars, 0, W, H);
    expect(cover.length).toBe(W * H * 3);
    // The subtitle's band (lower fifth) is the video's own picture…
    expect(rawPsnr(cover, frame, W, 576, 720)).toBeGreaterThan(30);
    // …while the title's (at y 0.6: about a fifth from the top) is not.
    expect(rawPsnr(cover, frame, W, 100, 200)).toBeLessThan(20);
  });
});
