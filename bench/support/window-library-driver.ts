// Put into the application's own page by bench/window-library.sh, inside the real window. Mode
// "warm": lists the library once and leaves the host time to keep its summaries. Mode "measure":
// refreshes the library from an empty table, timed as bench/library.sh does in Chromium. Results
// go to the file named in bench-config.json; then the window closes itself.
import { timeLibraryRefresh, type Drawn } from './library-probe';
import { runAndExit, sleep, waitFor } from './window-kit';

const ROUNDS = 7;
const DRAFTS = 1_000;

async function run(mode: string): Promise<Record<string, number[]>> {
  await waitFor(() => document.body.dataset.booted === 'true', 120_000);
  if (mode === 'warm') {
    await timeLibraryRefresh([false, DRAFTS]);
    await sleep(3000);
    return {};
  }
  const out: Drawn[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    await sleep(500);
    out.push(await timeLibraryRefresh([true, DRAFTS]));
  }
  return { painted: out.map((d) => d.painted), complete: out.map((d) => d.complete) };
}

await runAndExit((cfg: { results: string; mode: string }) => run(cfg.mode));
