// What the benchmark drivers put into the application's page inside the real window share: waiting
// for the page, and handing the results to the host before the window closes itself.

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function waitFor<T>(find: () => T | null | undefined, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = find();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out');
    await sleep(50);
  }
}

const post = (path: string, body: unknown) =>
  fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

/** Reads bench-config.json, runs the rounds, writes what they gave (or their error) where the
 *  config says, and closes the window. */
export async function runAndExit<C extends { results: string }>(run: (cfg: C) => Promise<unknown>): Promise<void> {
  const cfg = (await (await fetch('/bench-config.json')).json()) as C;
  let out: unknown;
  try {
    out = await run(cfg);
  } catch (e) {
    out = { error: String(e) };
  }
  await post('/ipc/write_text', { path: cfg.results, content: JSON.stringify(out) });
  await post('/ipc/exit_app', { code: 0 });
}
