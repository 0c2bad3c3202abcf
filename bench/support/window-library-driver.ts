// Put into the application's own page by bench/window-library.sh, inside the real window. Mode
// "warm": lists the library once and leaves the host time to keep its summaries. Mode "measure":
// refreshes the library from an empty table, timed as bench/library.sh does in Chromium. Results
// go to the file named in bench-config.json; then the window closes itself.
import { timeLibraryRefresh, type Drawn } from './library-probe';

const ROUNDS = 7;
const DRAFTS = 1_000;

const post = (path: string, body: unknown) =>
  fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function waitFor<T>(find: () => T | null | undefined, ms = 120_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = find();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out');
    await sleep(50);
  }
}

async function run(mode: string): Promise<Record<string, number[]>> {
  await waitFor(() => document.body.dataset.booted === 'true');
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

const cfg = (await (await fetch('/bench-config.json')).json()) as { results: string; mode: string };
let out: unknown;
try {
  out = await run(cfg.mode);
} catch (e) {
  out = { error: String(e) };
}
await post('/ipc/write_text', { path: cfg.results, content: JSON.stringify(out) });
await post('/ipc/exit_app', { code: 0 });
