// One step of the "字号" slider on a 5,000-cue draft in the real editor page (browser mode,
// Chromium): the input's own handling (commit) plus the work of the next frame (stage and
// timeline redraws), median and 99th percentile against the targets of 8 ms and 16 ms.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newDraft } from '../ui/model/draft';
import { launchChromium } from '../e2e/support/chromium';
import { row } from '../e2e/support/drafts';
import { startHost } from '../e2e/support/host';
import { booted, openApp } from '../e2e/support/page';
import { seedDraft } from '../e2e/support/timeline';
import { profilePage } from './support/profile';
import { report } from './support/timing';

const CUES = 5000;
const ROUNDS = 120;

const root = mkdtempSync(join(tmpdir(), 'kvcut-insp-bench-'));
const draft = newDraft('五千条');
for (let i = 0; i < CUES; i++)
  draft.cues.push({ id: `c${i}`, start: i * 2, end: i * 2 + 1.6, text: `第 ${i + 1} 句字幕，校对用的文字` });
seedDraft(join(root, 'data', 'com.kestavo.cut'), draft);
const host = await startHost({ root });
const browser = await launchChromium();
try {
  const page = await openApp(browser, host.url, 'linux');
  await booted(page);
  await row(page, '五千条').click();
  await page.waitForSelector('#editor:not([hidden])');
  await page.waitForSelector('[data-field="size"] input.insp-range');
  type Step = { input: number; frame: number };
  const profiler = await profilePage(page);
  const steps = await page.evaluate(async (rounds): Promise<Step[]> => {
    const slider = document.querySelector<HTMLInputElement>('[data-field="size"] input.insp-range')!;
    const frame = () => new Promise<number>((r) => requestAnimationFrame(r));
    const out: Step[] = [];
    // A slider being dragged has the focus, which keeps the panel from being rebuilt under it.
    slider.focus();
    const start = Number(slider.value);
    for (let i = 0; i < rounds; i++) {
      await frame();
      const t0 = performance.now();
      slider.value = String(start + (i % 2 ? 0 : 0.1));
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      const input = performance.now() - t0;
      // Asked for after the input, this callback runs after the redraws the input asked for.
      const frameStart = await frame();
      out.push({ input, frame: performance.now() - frameStart });
    }
    return out;
  }, ROUNDS);
  await profiler.stop();
  const totals = steps.map((s) => s.input + s.frame);
  report('one "字号" slider step at 5,000 cues (commit + stage + timeline redraw)', totals, 8);
  const sorted = [...totals].sort((a, b) => a - b);
  console.log(`  p99 ${sorted[Math.floor(sorted.length * 0.99)]!.toFixed(3)} ms (target 16 ms)`);
  report(
    '  of which the input handling',
    steps.map((s) => s.input),
    8,
  );
  report(
    '  of which the next frame',
    steps.map((s) => s.frame),
    8,
  );
} finally {
  await browser.close();
  await host.stop();
}
