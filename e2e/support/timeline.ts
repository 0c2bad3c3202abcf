// The timeline canvas as a test sees it: its box on the page, the rows it lays out, times as
// page points at a known zoom, and colour counts in regions of its pixels.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { draftJson } from '../../ui/model/draft';
import type { Draft } from '../../ui/model';
import { layoutRows, textLanes, HEADER_W } from '../../ui/timeline/geometry';
import type { Row } from '../../ui/timeline/geometry';
import { draftsDir } from './drafts';
import { ffmpeg } from './media';

export interface CanvasBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export async function canvasBox(page: Page): Promise<CanvasBox> {
  return (await page.locator('#timeline').boundingBox())!;
}

export function rowsOf(box: CanvasBox, draft: Draft): Row[] {
  return layoutRows(Math.round(box.height), textLanes(draft.texts).count, false);
}

/** The page point of time t on a row, at `pxPerSec` with the view scrolled to 0. */
export function pointAt(box: CanvasBox, row: Row, t: number, pxPerSec: number, dy = 8): [number, number] {
  return [box.x + HEADER_W + t * pxPerSec, box.y + row.y + dy];
}

/** Resolves after the next draw of the timeline. */
export function nextDraw(page: Page): Promise<void> {
  return page.evaluate(
    () =>
      new Promise<void>((resolve) =>
        document.getElementById('timeline')!.addEventListener('timeline-drawn', () => resolve(), { once: true }),
      ),
  );
}

/** How many pixels of a region (canvas CSS pixels) are within 12 of the colour in every channel. */
export function countColour(
  page: Pick<Page, 'evaluate'>,
  region: { x: number; y: number; w: number; h: number },
  hex: string,
): Promise<number> {
  return page.evaluate(
    ({ region, hex }) => {
      const canvas = document.getElementById('timeline') as HTMLCanvasElement;
      const k = canvas.width / canvas.getBoundingClientRect().width;
      const data = canvas
        .getContext('2d')!
        .getImageData(
          Math.round(region.x * k),
          Math.round(region.y * k),
          Math.max(1, Math.round(region.w * k)),
          Math.max(1, Math.round(region.h * k)),
        ).data;
      const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (want.every((v, c) => Math.abs(data[i + c]! - v) <= 12)) n++;
      }
      return n;
    },
    { region, hex },
  );
}

/** Writes a draft (and optional waveform files by material id) straight into the drafts root. */
export function seedDraft(dataDir: string, draft: Draft, waves: Record<string, Uint8Array> = {}): string {
  const dir = join(draftsDir(dataDir), draft.id);
  mkdirSync(join(dir, 'waveform'), { recursive: true });
  writeFileSync(join(dir, 'draft.json'), draftJson(draft));
  for (const [id, bytes] of Object.entries(waves)) writeFileSync(join(dir, 'waveform', `${id}.bin`), bytes);
  return dir;
}

/** A small picture made by FFmpeg. */
export function makePicture(path: string): void {
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=320x180', '-frames:v', '1', path);
}
