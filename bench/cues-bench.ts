// Typing in a cue field of a 5,000-cue draft in the real editor page (browser mode, Chromium):
// one keystroke's commit and list update (the timeline redraw is the timeline benchmark's), and
// an undo, which renders the cue list anew. Printed as ratios against the targets, beside a keystroke into a
// plain field with no listeners measured in the same run (the machine is shared).
import { openCueEditor } from './support/cue-editor';
import { median, report } from './support/timing';

const CUES = 5000;
const ROUNDS = 200;

const { page, close } = await openCueEditor(CUES);
try {
  await page.click('[data-edtab="cues"]');
  await page.click('#cue-list li[data-index="3"] .tx');
  type Times = { key: number[]; floor: number[] };
  const times = await page.evaluate(async (rounds): Promise<Times> => {
    const field = document.activeElement as HTMLInputElement;
    const plain = document.createElement('input');
    const out: Times = { key: [], floor: [] };
    const type = (f: HTMLInputElement) => {
      f.value += '字';
      f.dispatchEvent(new InputEvent('input', { bubbles: true, data: '字', inputType: 'insertText' }));
    };
    for (let i = 0; i < rounds; i++) {
      let t = performance.now();
      type(plain);
      out.floor.push(performance.now() - t);
      t = performance.now();
      type(field);
      out.key.push(performance.now() - t);
      // Let the frame the keystroke asked for (timeline redraw) run before the next one.
      await new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    return out;
  }, ROUNDS);
  const floor = median(times.floor);
  console.log(`keystroke into a plain field: median ${floor.toFixed(3)} ms`);
  report('keystroke in a cue field of 5,000 cues (commit + list update)', times.key, 4);
  const sorted = [...times.key].sort((a, b) => a - b);
  console.log(`  p99 ${sorted[Math.floor(sorted.length * 0.99)]!.toFixed(3)} ms (target 16 ms)`);
  const renders: number[] = [];
  for (let i = 0; i < 30; i++) {
    renders.push(
      await page.evaluate(() => {
        const t = performance.now();
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
        return performance.now() - t;
      }),
    );
    await page.evaluate(() =>
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, shiftKey: true, bubbles: true })),
    );
  }
  report('undo on 5,000 cues (history, every view, cue list render)', renders, 100);
} finally {
  await close();
}
