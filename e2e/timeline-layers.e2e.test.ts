// The kept scene against a direct draw of the same frames in a real canvas: the 3-hour draft of
// 5,000 cues with its waveform and pictures (bench/support/timeline-harness.ts), drawn in full,
// with only the playhead moved, and after keystrokes in a cue amid others at both zooms, where
// the cue alone is drawn again over the last scene. Not one pixel may differ.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { startHarness, type HarnessServer } from './support/harness-server';

type Kv = { differences(p: number | null, ratio: number): number; cueScenes(): number };

let server: HarnessServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  server = await startHarness(join(process.cwd(), 'bench', 'support', 'timeline-harness.ts'));
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => 'kv' in window, null, { timeout: 60_000 });
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

it.each([
  ['fitted', null, 1],
  ['at 80 px/s', 80, 1],
  ['at 80 px/s and 1.5 device pixels a pixel', 80, 1.5],
  ['fitted at 2 device pixels a pixel', null, 2],
] as const)('paints the same pixels as a direct draw, %s', async (_, pxPerSec, ratio) => {
  const kv = () => (window as unknown as { kv: Kv }).kv;
  const before = await page.evaluate(`(${kv})().cueScenes()`);
  const differ = await page.evaluate(([p, r]) => (window as unknown as { kv: Kv }).kv.differences(p, r), [
    pxPerSec,
    ratio,
  ] as const);
  const after = await page.evaluate(`(${kv})().cueScenes()`);
  expect(differ).toBe(0);
  // Each of the three keystrokes drew the typed cue alone over the last scene (fitted, its block
  // is narrower than a pixel: the last scene is kept as it was).
  expect(Number(after) - Number(before)).toBe(3);
});
