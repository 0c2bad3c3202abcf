// The import in the real WebKitGTK window: an hour-long recording and a picture chosen through the
// import button and GTK's own file chooser (typed into, as a person would), placed on the
// timeline with the recording's waveform drawn; pictures of the timeline at three zooms are kept
// for the eye.
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model';
import { HEADER_W } from '../ui/timeline/geometry';
import { ffmpeg } from './support/media';
import { countColour, rowsOf, seedDraft } from './support/timeline';
import { artefactDir, openDraft, startWindow, type WindowApp } from './support/window';

const WAVE = '#0d81b3';
let win: WindowApp;
let media: string;
const empty = newDraft('一小时讲座');
const recording = () => join(media, '讲座 录音（一小时）.mp3');
const picture = () => join(media, '-封面 "图".png');

const stored = (): Draft => JSON.parse(readFileSync(join(win.dataDir, 'drafts', empty.id, 'draft.json'), 'utf8'));

async function status(text: string): Promise<void> {
  await win.waitFor((t: string) => document.getElementById('ed-status')?.textContent === t, text, 60_000);
}

/** The timeline's box and the draft's audio row, in canvas pixels. */
async function audioRow(draft: Draft) {
  const box = await win.run(() => {
    const r = document.getElementById('timeline')!.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  return { box, row: rowsOf(box, draft).find((r) => r.kind === 'audio')! };
}

/** Zooms with a real click: the fit button, or the zoom slider at a fraction of its track. */
async function zoomTo(fraction: number | 'fit'): Promise<void> {
  if (fraction === 'fit') await win.click('#tl-fit');
  else {
    const r = await win.run(() => {
      const b = document.getElementById('tl-zoom')!.getBoundingClientRect();
      return { x: b.x, y: b.y + b.height / 2, w: b.width };
    });
    await win.click({ x: r.x + 6 + (r.w - 12) * fraction, y: r.y });
  }
  await win.run(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

beforeAll(async () => {
  win = await startWindow({
    prepare: (root, dataDir) => {
      media = join(root, '素材');
      mkdirSync(media);
      // An hour of a tone whose loudness swells over minutes and pulses every few seconds, so the
      // waveform has a shape at every zoom.
      ffmpeg(
        ...['-f', 'lavfi', '-i', 'sine=frequency=220:sample_rate=44100:duration=3600'],
        ...['-af', "volume='6*(0.15+0.85*abs(sin(t/500)))*(0.55+0.45*sin(t*2.1))':eval=frame"],
        ...['-ac', '1', '-c:a', 'libmp3lame', '-b:a', '48k', recording()],
      );
      ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=1280x720', '-frames:v', '1', picture());
      seedDraft(dataDir, empty);
    },
  });
  await openDraft(win, empty.name);
  await win.click('[data-edtab="materials"]');
}, 600_000);

afterAll(async () => {
  await win?.stop();
});

describe('importing in the real window', () => {
  it('places the hour-long recording and the picture chosen in the native dialog, draws the waveform', async () => {
    await win.chooseFile(() => win.click('#btn-import'), recording());
    await status('导入了 1 个素材');
    await win.chooseFile(() => win.click('#btn-import'), picture());
    await win.waitFor(() => document.querySelectorAll('#panel-materials [data-id]').length === 2);

    // Saved on its own a moment later.
    const saved = Date.now() + 10_000;
    while (stored().materials.length < 2 && Date.now() < saved) await new Promise((r) => setTimeout(r, 100));
    const draft = stored();
    const byName = new Map(draft.materials.map((m) => [m.name, m]));
    const sound = byName.get('讲座 录音（一小时）.mp3')!;
    const image = byName.get('-封面 "图".png')!;
    expect(sound.kind).toBe('audio');
    expect(sound.duration).toBeCloseTo(3600, 0);
    expect(image).toMatchObject({ kind: 'image', width: 1280, height: 720 });
    expect(draft.audio).toEqual([expect.objectContaining({ materialId: sound.id, start: 0 })]);
    expect(draft.visual).toEqual([expect.objectContaining({ materialId: image.id })]);
    expect(draft.cover).toMatchObject({ source: 'image' });

    // The waveform file of the whole hour, and its colour inside the audio row once it is drawn.
    const wave = join(win.dataDir, 'drafts', empty.id, 'waveform', `${sound.id}.bin`);
    const end = Date.now() + 240_000;
    while (!(existsSync(wave) && statSync(wave).size > 0) && Date.now() < end)
      await new Promise((r) => setTimeout(r, 500));
    expect(existsSync(wave)).toBe(true);
    await zoomTo('fit');
    const { row } = await audioRow(draft);
    const inWave = { x: HEADER_W + 4, y: row.y + 18, w: 600, h: row.h - 18 };
    const drawn = async () => countColour(win, inWave, WAVE);
    const until = Date.now() + 30_000;
    while ((await drawn()) < 500 && Date.now() < until) await new Promise((r) => setTimeout(r, 200));
    expect(await drawn()).toBeGreaterThan(500);
    win.screenshot(join(artefactDir(), 'window-import-zoom-1-hour.png'));
  });

  it('keeps pictures of the timeline at three zooms: the whole hour, a minute and seconds', async () => {
    const draft = stored();
    const { row } = await audioRow(draft);
    const inWave = { x: HEADER_W + 4, y: row.y + 18, w: 600, h: row.h - 18 };
    const slider = () => win.run(() => Number((document.getElementById('tl-zoom') as HTMLInputElement).value));
    const fit = await slider();
    await zoomTo(0.55);
    const minute = await slider();
    expect(await countColour(win, inWave, WAVE)).toBeGreaterThan(500);
    win.screenshot(join(artefactDir(), 'window-import-zoom-2-minute.png'));
    await zoomTo(0.95);
    const seconds = await slider();
    expect(await countColour(win, inWave, WAVE)).toBeGreaterThan(500);
    win.screenshot(join(artefactDir(), 'window-import-zoom-3-seconds.png'));
    expect(fit).toBeLessThan(minute);
    expect(minute).toBeLessThan(seconds);
  });
});
