// One full redraw of the timeline with 5,000 cues, 200 clips and a 3-hour waveform, zoomed out
// and at 80 px/s, in Chromium. Printed as ratios against the 4 ms frame target, beside the cost
// of a bare full-canvas fill measured in the same run (the machine is shared, so that floor moves).
// Then the frames of playback and scrubs, where only the playhead moves over the kept scene.
import { join } from 'node:path';
import { launchChromium } from '../e2e/support/chromium';
import { startHarness } from '../e2e/support/harness-server';
import { profilePage } from './support/profile';
import { median, report } from './support/timing';

const TARGET_MS = 4;
const ROUNDS = 120;

type Kv = {
  run(p: number | null, r: number, change: 'full' | 'edit' | 'playhead'): number[];
  floor(r: number): number[];
  scrub(n: number): Promise<{ dropped: number }>;
  idleScrub(n: number): Promise<{ dropped: number }>;
  differences(p: number | null): number;
};

const server = await startHarness(join(process.cwd(), 'bench', 'support', 'timeline-harness.ts'));
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => 'kv' in window, null, { timeout: 60_000 });
  const floor = median(await page.evaluate((rounds) => (window as unknown as { kv: Kv }).kv.floor(rounds), ROUNDS));
  console.log(`bare full-canvas fill: median ${floor.toFixed(3)} ms`);
  for (const [name, pxPerSec, full] of [
    ['timeline redraw, whole 3-hour draft fitted', null, 'full'],
    ['timeline redraw at 80 px/s', 80, 'full'],
    ['after an edit of a cue (a keystroke), fitted', null, 'edit'],
    ['after an edit of a cue (a keystroke), 80 px/s', 80, 'edit'],
    ['playhead-only frame (playback, scrub), fitted', null, 'playhead'],
  ] as const) {
    const profiler = await profilePage(page);
    const times = await page.evaluate(([pps, rounds, f]) => (window as unknown as { kv: Kv }).kv.run(pps, rounds, f), [
      pxPerSec,
      ROUNDS,
      full,
    ] as const);
    await profiler.stop();
    report(name, times, TARGET_MS);
    console.log(`  ${(median(times) / Math.max(floor, 1e-3)).toFixed(1)}× the bare fill`);
  }
  const scrub = await page.evaluate((n) => (window as unknown as { kv: Kv }).kv.scrub(n), 240);
  console.log(`scrub at 60 pointer events/s, fitted, 240 frames: ${scrub.dropped} frames dropped (target 0)`);
  const idle = await page.evaluate((n) => (window as unknown as { kv: Kv }).kv.idleScrub(n), 240);
  console.log(`  the same 240 frames changing one pixel only: ${idle.dropped} dropped (the page's own floor)`);
  for (const pxPerSec of [null, 80]) {
    const n = await page.evaluate((p) => (window as unknown as { kv: Kv }).kv.differences(p), pxPerSec);
    console.log(`layered paint against a direct draw, ${pxPerSec ?? 'fitted'}: ${n} pixels differ (must be 0)`);
  }
} finally {
  await browser.close();
  await server.close();
}
