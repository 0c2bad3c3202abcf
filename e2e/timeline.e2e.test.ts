import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model';
import { launchChromium } from './support/chromium';
import { backHome, row } from './support/drafts';
import { startHost, type ServedHost } from './support/host';
import { booted, openApp } from './support/page';
import type { Row } from '../ui/timeline/geometry';
import {
  canvasBox,
  countColour,
  makePicture,
  nextDraw,
  pointAt,
  rowsOf,
  seedDraft,
  type CanvasBox,
} from './support/timeline';

const PROOF = 80;
const GUIDE = '#f5c518';
const WAVE = '#0d81b3';

let browser: Browser;
let host: ServedHost;
let page: Page;
let picture: string;
const errors: string[] = [];

function fixture(name: string, waveSeconds: number): { draft: Draft; waves: Record<string, Uint8Array> } {
  const d = newDraft(name);
  d.materials.push(
    { id: 'pic', kind: 'image', name: '图.png', path: picture, size: 1000, duration: 0, width: 320, height: 180 },
    { id: 'rec', kind: 'audio', name: '录音.mp3', path: '/nowhere/rec.mp3', size: 1000, duration: 20 },
  );
  d.visual.push({
    id: 'v1',
    materialId: 'pic',
    start: 0,
    in: 0,
    duration: 3,
    volume: 1,
    muted: false,
    scale: 1,
    x: 0,
    y: 0,
  });
  d.audio.push({ id: 'a1', materialId: 'rec', start: 0, in: 0, duration: 20, volume: 1, muted: false });
  d.cues.push({ id: 'c1', start: 6, end: 8, text: '第一句' });
  const wave = Uint8Array.from({ length: waveSeconds * 100 }, (_, i) => 60 + ((i * 7) % 190));
  return { draft: d, waves: { rec: wave } };
}

async function stored(dir: string): Promise<Draft> {
  return JSON.parse(readFileSync(join(dir, 'draft.json'), 'utf8')) as Draft;
}

/** Waits for the autosave to bring the file to the wanted state. */
async function eventually(dir: string, check: (d: Draft) => boolean): Promise<Draft> {
  for (let i = 0; i < 60; i++) {
    const d = await stored(dir);
    if (check(d)) return d;
    await new Promise((r) => setTimeout(r, 100));
  }
  return stored(dir);
}

async function open(name: string): Promise<void> {
  // A failed test may have left the editor open.
  if (await page.isVisible('#editor')) await backHome(page);
  await page.click('[data-nav="local"]');
  await row(page, name).click();
  await page.waitForSelector('#editor:not([hidden])');
  const drawn = nextDraw(page);
  await page.click('#tl-proof');
  await drawn;
}

interface Opened {
  dir: string;
  draft: Draft;
  box: CanvasBox;
  row(kind: Row['kind']): Row;
}

/** Seeds the fixture draft (changed by `edit`), opens it at the proofreading zoom. */
async function openSeeded(
  name: string,
  waveSeconds = 20,
  edit: (d: Draft, waves: Record<string, Uint8Array>) => void = () => {},
): Promise<Opened> {
  const { draft, waves } = fixture(name, waveSeconds);
  edit(draft, waves);
  const dir = seedDraft(host.dataDir, draft, waves);
  await open(name);
  const box = await canvasBox(page);
  const rows = rowsOf(box, draft);
  return { dir, draft, box, row: (kind) => rows.find((r) => r.kind === kind)! };
}

/** Presses at a page point, moves right by each step in turn, releases. */
async function dragRight(x: number, y: number, steps: number[]): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (const dx of steps) await page.mouse.move(x + dx, y);
  await page.mouse.up();
}

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
  page = await openApp(browser, host.url, 'linux');
  page.on('pageerror', (err) => errors.push(err.message));
  await booted(page);
  picture = join(host.dataDir, '..', 'pic.png');
  makePicture(picture);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

describe('the timeline in the editor', () => {
  it('draws the waveform, snaps a dragged end to the playhead with the guide, and drops the guide on release', async () => {
    const { dir, box, row: rowOf } = await openSeeded('吸附');
    const [visual, audio] = [rowOf('visual'), rowOf('audio')];
    const local = (t: number) => 174 + t * PROOF;
    await expect
      .poll(() => countColour(page, { x: local(0.5), y: audio.y + 18, w: 200, h: audio.h - 18 }, WAVE))
      .toBeGreaterThan(500);

    // The playhead to 5 s on the ruler, then the picture's end from 3 s to 4 px short of it.
    await page.mouse.click(box.x + local(5), box.y + 10);
    const [ex, ey] = pointAt(box, visual, 3, PROOF, 40);
    await page.mouse.move(ex, ey);
    await page.mouse.down();
    await page.mouse.move(ex + 50, ey);
    await page.mouse.move(box.x + local(5) - 4, ey);
    const guide = () => countColour(page, { x: local(5) - 1, y: 30, w: 3, h: 20 }, GUIDE);
    await expect.poll(guide).toBeGreaterThan(10);
    await page.mouse.up();
    await expect.poll(guide).toBe(0);
    const after = await eventually(dir, (d) => d.visual[0]!.duration === 5);
    expect(after.visual[0]!.duration).toBe(5);
    await backHome(page);
  });

  it('moves, trims and splits with the pointer and the keys, and undoes each', async () => {
    const { dir, box, row: rowOf } = await openSeeded('剪辑');
    const [visual, cue] = [rowOf('visual'), rowOf('cue')];

    // Move the cue 1 s to the right with the pointer (cues do not snap).
    const [cx, cy] = pointAt(box, cue, 7, PROOF, 10);
    await dragRight(cx, cy, [40, 80]);
    let d = await eventually(dir, (x) => x.cues[0]!.start === 7);
    expect([d.cues[0]!.start, d.cues[0]!.end]).toEqual([7, 9]);

    // Trim its start with the pointer: 7 → 7.5.
    const [sx, sy] = pointAt(box, cue, 7, PROOF, 10);
    await dragRight(sx + 1, sy, [19, 39]);
    d = await eventually(dir, (x) => x.cues[0]!.start === 7.5);
    expect(d.cues[0]!.start).toBe(7.5);

    // Select the picture, put the playhead at 1 s and press Q (trim left), then split at 2 s with Ctrl+B.
    await page.mouse.click(...pointAt(box, visual, 1.5, PROOF, 40));
    await page.mouse.click(box.x + 174 + 1 * PROOF, box.y + 10);
    await page.keyboard.press('q');
    d = await eventually(dir, (x) => x.visual[0]!.start === 1);
    expect([d.visual[0]!.start, d.visual[0]!.duration]).toEqual([1, 2]);
    await page.mouse.click(box.x + 174 + 2 * PROOF, box.y + 10);
    await page.keyboard.press('Control+b');
    d = await eventually(dir, (x) => x.visual.length === 2);
    expect(d.visual.map((c) => [c.start, c.duration])).toEqual([
      [1, 1],
      [2, 1],
    ]);

    // A press on an empty lane drops the selection; the toolbar's split then cuts the cue under the playhead.
    await page.mouse.click(...pointAt(box, rowOf('text'), 8, PROOF, 10));
    await page.click('#tl-split');
    d = await eventually(dir, (x) => x.cues.length === 2);
    expect(d.cues.map((c) => [c.start, c.end])).toEqual([
      [7.5, 8],
      [8, 9],
    ]);

    for (const check of [
      (x: Draft) => x.cues.length === 1 && x.cues[0]!.start === 7.5,
      (x: Draft) => x.visual.length === 1 && x.visual[0]!.start === 1,
      (x: Draft) => x.visual[0]!.start === 0 && x.visual[0]!.duration === 3,
      (x: Draft) => x.cues[0]!.start === 7 && x.cues[0]!.end === 9,
      (x: Draft) => x.cues[0]!.start === 6 && x.cues[0]!.end === 8,
    ]) {
      await page.keyboard.press('Control+z');
      expect(check(await eventually(dir, check))).toBe(true);
    }
    expect(await page.isDisabled('#btn-undo')).toBe(true);
    await backHome(page);
  });

  it('zooms to fit, to the proofreading scale and in by keys, keeping the slider in step', async () => {
    await openSeeded('缩放', 20, (draft) => {
      draft.texts.push(
        { id: 't1', text: '片头标题', start: 1, duration: 4, style: draft.subtitleStyle },
        { id: 't2', text: '叠在上面的标题', start: 3, duration: 4, style: draft.subtitleStyle },
      );
      for (let i = 0; i < 8; i++)
        draft.cues.push({
          id: `k${i}`,
          start: 9 + i * 1.2,
          end: 9.9 + i * 1.2,
          text: i === 3 ? '' : `第${i + 2}句字幕`,
        });
    });
    const shots = process.env.KVCUT_SCREENSHOTS;
    const shoot = async (name: string) => {
      if (shots) await page.screenshot({ path: join(shots, `timeline-${name}.png`) });
    };
    await shoot('proof');
    await page.click('#tl-fit');
    await expect.poll(() => page.inputValue('#tl-zoom')).toBe('0');
    await shoot('fit');
    await page.click('#tl-proof');
    await page.mouse.click(500, 600);
    for (let i = 0; i < 5; i++) await page.keyboard.press('Control+=');
    await expect.poll(async () => Number(await page.inputValue('#tl-zoom'))).toBeGreaterThan(700);
    await shoot('in');
    await backHome(page);
  });

  it('draws what a truncated waveform file holds and never throws', async () => {
    // 2 s of waveform plus one stray byte for a 20 s clip.
    const { row: rowOf } = await openSeeded(
      '短波形',
      2,
      (_, waves) => void (waves.rec = Uint8Array.from([...waves.rec!, 200])),
    );
    const audio = rowOf('audio');
    await expect
      .poll(() => countColour(page, { x: 174 + 10, y: audio.y + 18, w: 140, h: audio.h - 18 }, WAVE))
      .toBeGreaterThan(300);
    expect(await countColour(page, { x: 174 + 4 * PROOF, y: audio.y + 18, w: 200, h: audio.h - 18 }, WAVE)).toBe(0);
    expect(errors).toEqual([]);
    await backHome(page);
  });
});
