// A trivial command from the page (`api_base`, as the page's own transport sends it) against the
// floor of that transport: a same-origin fetch of a 2-byte file from the same server. 1,000 of
// each, in turn, after a warm-up; median and p99 of each and their ratios (target: at most 1.2).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium } from '../e2e/support/chromium';
import { startHost } from '../e2e/support/host';
import { booted, openApp } from '../e2e/support/page';

const ROUNDS = 1_000;

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]!;
}

const host = await startHost();
const browser = await launchChromium();
try {
  const file = join(host.dataDir, 'two.txt');
  mkdirSync(host.dataDir, { recursive: true });
  writeFileSync(file, 'ok');
  const page = await openApp(browser, host.url, 'linux');
  await booted(page);
  const { command, floor } = await page.evaluate(
    async ({ path, rounds }) => {
      const fileUrl = `/file/${encodeURIComponent(path)}`;
      const fetchFile = async (): Promise<void> => {
        const res = await fetch(fileUrl, { credentials: 'same-origin' });
        if ((await res.text()) !== 'ok') throw new Error('floor answer');
      };
      const callCommand = async (): Promise<void> => {
        const res = await fetch('/ipc/api_base', {
          method: 'PUT',
          body: '{}',
          headers: { 'content-type': 'application/json' },
          credentials: 'same-origin',
        });
        JSON.parse(await res.text());
      };
      const time = async (f: () => Promise<void>): Promise<number> => {
        const t0 = performance.now();
        await f();
        return performance.now() - t0;
      };
      for (let i = 0; i < 100; i++) {
        await fetchFile();
        await callCommand();
      }
      const command: number[] = [];
      const floor: number[] = [];
      for (let i = 0; i < rounds; i++) {
        // Alternating which goes first keeps either from always meeting a warmer connection.
        if (i % 2) {
          floor.push(await time(fetchFile));
          command.push(await time(callCommand));
        } else {
          command.push(await time(callCommand));
          floor.push(await time(fetchFile));
        }
      }
      return { command, floor };
    },
    { path: file, rounds: ROUNDS },
  );
  for (const p of [50, 99]) {
    const c = percentile(command, p);
    const f = percentile(floor, p);
    console.log(
      `trivial command p${p}: ${c.toFixed(3)} ms, 2-byte fetch p${p}: ${f.toFixed(3)} ms, ratio ${(c / f).toFixed(2)} (target 1.2)`,
    );
  }
} finally {
  await browser.close();
  await host.stop();
}
