// The cue list of a 5,000-cue draft in Chromium: a full render (target < 100 ms) and the highlight
// while playing (target < 0.5 ms per call), each with the layout it causes. Medians, with the
// fastest round as the cost without contention (the machine is shared).
import { join } from 'node:path';
import { launchChromium } from '../e2e/support/chromium';
import { startHarness } from '../e2e/support/harness-server';
import { report } from './support/timing';

const server = await startHarness(join(process.cwd(), 'bench', 'support', 'cue-views-harness.ts'));
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1180, height: 760 } });
  await page.goto(server.url);
  await page.waitForFunction(() => 'kvCues' in window, null, { timeout: 60_000 });
  type Kv = { render(r: number): number[]; highlight(s: number): { all: number[]; moves: number[] } };
  const render = await page.evaluate((r) => (window as unknown as { kvCues: Kv }).kvCues.render(r), 30);
  report('cue list render of 5,000 cues (layout included)', render, 100);
  const hl = await page.evaluate((s) => (window as unknown as { kvCues: Kv }).kvCues.highlight(s), 600);
  report('cue list highlight while playing, every 60 Hz frame', hl.all, 0.5);
  report(`  the ${hl.moves.length} calls that moved to another cue`, hl.moves, 0.5);
  const sorted = [...hl.all].sort((a, b) => a - b);
  console.log(
    `  p99 of all ${sorted[Math.floor(sorted.length * 0.99)]!.toFixed(3)} ms, slowest ${sorted.at(-1)!.toFixed(3)} ms`,
  );
} finally {
  await browser.close();
  await server.close();
}
