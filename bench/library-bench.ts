// Home page with 1,000 drafts of about 200 KB: from the library's refresh to the drawn table, in
// Chromium against the host in browser mode. Measured twice in the same run: with the kept
// summaries thrown away before each refresh (every draft read and parsed, as without them), and
// after a restart of the host with the summaries the first start kept. Target: under 150 ms.
// Each kept-summary refresh starts from an empty table, as the first draw after a start does; it is
// timed to the first painted frame of the list and to the last row in the table.
// A second build (KVCUT_BIN_B, `bench/library.sh BUILD OTHER_BUILD`) is measured the same way on
// the same drafts, in turns with the first.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { launchChromium } from '../e2e/support/chromium';
import { startHost } from '../e2e/support/host';
import { booted, openApp } from '../e2e/support/page';
import { timeLibraryRefresh, type Drawn } from './support/library-probe';
import { LIBRARY_DRAFTS as DRAFTS, seedLibrary } from './support/seed-library';

const TARGET_MS = 150;
const ROUNDS = 7;

const refresh = (page: Page, fromEmpty: boolean): Promise<Drawn> =>
  page.evaluate(timeLibraryRefresh, [fromEmpty, DRAFTS] as const);

const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const root = mkdtempSync(join(tmpdir(), 'kvbench-library-'));
const browser = await launchChromium();
const cacheFile = join(root, 'cache', 'com.kestavo.cut', 'draft-summaries.json');

async function withHost<T>(bin: string | undefined, body: (page: Page) => Promise<T>): Promise<T> {
  const host = await startHost({ root, bin });
  try {
    const page = await openApp(browser, host.url, 'linux');
    await booted(page);
    const out = await body(page);
    await page.close();
    return out;
  } finally {
    await host.kill();
  }
}

// The build's own summaries are kept first (a build may keep them in another shape), then the
// host restarts and the list is drawn from them.
async function kept(bin: string | undefined): Promise<Drawn[]> {
  rmSync(cacheFile, { force: true });
  await withHost(bin, async (page) => {
    await refresh(page, false);
    await page.waitForTimeout(3000);
  });
  return withHost(bin, async (page) => {
    const out: Drawn[] = [];
    for (let i = 0; i < ROUNDS; i++) out.push(await refresh(page, true));
    return out;
  });
}

const show = (label: string, xs: Drawn[]): void => {
  const p = median(xs.map((x) => x.painted));
  const c = median(xs.map((x) => x.complete));
  console.log(
    `  ${label}: painted ${p.toFixed(1)} ms (ratio to the ${TARGET_MS} ms target ${(p / TARGET_MS).toFixed(2)}), every row in ${c.toFixed(1)} ms`,
  );
};

try {
  seedLibrary(join(root, 'data', 'com.kestavo.cut'));
  const uncached = await withHost(undefined, async (page) => {
    const out: Drawn[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      await page.waitForTimeout(500); // the previous refresh's summaries are saved meanwhile
      rmSync(cacheFile, { force: true });
      out.push(await refresh(page, true));
    }
    return out;
  });
  const other = process.env.KVCUT_BIN_B || undefined;
  const a: Drawn[] = [];
  const b: Drawn[] = [];
  for (let turn = 0; turn < (other ? 2 : 1); turn++) {
    a.push(...(await kept(undefined)));
    if (other) b.push(...(await kept(other)));
  }
  console.log(`home with ${DRAFTS} drafts of ~200 KB, refresh from an empty table to the drawn list (medians):`);
  show('every draft read and parsed', uncached);
  show('kept summaries, after a restart', a);
  if (other) show(`kept summaries, after a restart, ${other}`, b);
} finally {
  await browser.close();
  rmSync(root, { recursive: true, force: true });
}
