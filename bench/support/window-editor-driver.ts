// Put into the application's own page by bench/window-editor.sh, inside the real window: opens
// the 5,000-cue draft, then times keystrokes in a cue field and steps of the "字号" slider, each
// as its input handling plus the work of the frame that follows (list, stage and timeline
// redraws). Results go to the file named in config.json; then the window closes itself.
import { runAndExit, sleep, waitFor } from './window-kit';

type Step = { input: number; frame: number };

const frame = () => new Promise<number>((r) => requestAnimationFrame(r));

/** `act` once per round, timed with the frame it asks for. */
async function steps(rounds: number, act: (i: number) => void): Promise<Step[]> {
  const out: Step[] = [];
  for (let i = 0; i < rounds; i++) {
    await frame();
    const t0 = performance.now();
    act(i);
    const input = performance.now() - t0;
    const start = await frame();
    out.push({ input, frame: performance.now() - start });
    await sleep(0);
  }
  return out;
}

function summary(name: string, xs: Step[], results: Record<string, number>): void {
  const totals = xs.map((s) => s.input + s.frame).sort((a, b) => a - b);
  results[`${name}_median_ms`] = totals[Math.floor(totals.length / 2)]!;
  results[`${name}_mean_ms`] = totals.reduce((a, b) => a + b, 0) / totals.length;
  results[`${name}_p99_ms`] = totals[Math.floor(totals.length * 0.99)]!;
  // The two halves apart, to tell the input handling from the frame's work when a figure moves.
  for (const part of ['input', 'frame'] as const) {
    const xs2 = xs.map((s) => s[part]).sort((a, b) => a - b);
    results[`${name}_${part}_median_ms`] = xs2[Math.floor(xs2.length / 2)]!;
    results[`${name}_${part}_p99_ms`] = xs2[Math.floor(xs2.length * 0.99)]!;
  }
}

async function run(): Promise<Record<string, number>> {
  const results: Record<string, number> = {};
  await waitFor(() => document.body.dataset.booted === 'true');
  (await waitFor(() => document.querySelector<HTMLElement>('#draft-rows tr'))).click();
  await waitFor(() => document.querySelector('#editor:not([hidden])'));
  await sleep(500);
  document.querySelector<HTMLElement>('[data-edtab="cues"]')!.click();
  const field = await waitFor(() => document.querySelector<HTMLInputElement>('#cue-list li[data-index="3"] .tx'));
  field.focus();
  field.click();
  const keys = await steps(200, () => {
    field.value += '字';
    field.dispatchEvent(new InputEvent('input', { bubbles: true, data: '字', inputType: 'insertText' }));
  });
  summary('key', keys, results);
  field.blur();
  const slider = await waitFor(() => document.querySelector<HTMLInputElement>('[data-field="size"] input.insp-range'));
  // A slider being dragged has the focus, which keeps the panel from being rebuilt under it.
  slider.focus();
  const start = Number(slider.value);
  const slides = await steps(120, (i) => {
    slider.value = String(start + (i % 2 ? 0 : 0.1));
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  summary('size', slides, results);
  const prof = (window as unknown as { __kvProf?: Record<string, number> }).__kvProf;
  for (const [k, v] of Object.entries(prof ?? {})) results[`prof_${k}`] = v;
  return results;
}

await runAndExit(() => run());
