// One step of the "字号" slider on a 5,000-cue draft in the real editor page (browser mode,
// Chromium): the input's own handling (commit) plus the work of the next frame (stage and
// timeline redraws), median and 99th percentile against the targets of 8 ms and 16 ms.
import { openCueEditor } from './support/cue-editor';
import { profilePage } from './support/profile';
import { report } from './support/timing';

const CUES = 5000;
const ROUNDS = 120;

const { page, close } = await openCueEditor(CUES);
try {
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
  await close();
}
