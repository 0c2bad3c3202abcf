// Home page with 1,000 drafts: from the library's `list_drafts` call to the rendered table, in
// Chromium against the host in browser mode. Printed as a ratio against the target.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { draftJson, newDraft } from '../ui/model/draft';
import { launchChromium } from '../e2e/support/chromium';
import { startHost } from '../e2e/support/host';
import { booted, openApp } from '../e2e/support/page';

const DRAFTS = 1_000;
const TARGET_MS = 300;
const ROUNDS = 7;

function seed(dataDir: string): void {
  for (let i = 0; i < DRAFTS; i++) {
    const d = newDraft(`草稿 ${i}`);
    d.updatedAt = Date.now() - i * 60_000;
    for (let c = 0; c < 20; c++) d.cues.push({ id: `c${c}`, start: c * 2, end: c * 2 + 1.5, text: `第 ${c} 条` });
    const dir = join(dataDir, 'drafts', d.id);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'draft.json'), draftJson(d));
  }
}

const host = await startHost();
const browser = await launchChromium();
try {
  seed(host.dataDir);
  const page = await openApp(browser, host.url, 'linux');
  await booted(page);
  const times: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    // The "首页" button refreshes the library: list, folder index, draw; then one painted frame.
    times.push(
      await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const t0 = performance.now();
            document.addEventListener(
              'library-drawn',
              () => requestAnimationFrame(() => resolve(performance.now() - t0)),
              { once: true },
            );
            document.querySelector<HTMLElement>('[data-nav="local"]')!.click();
          }),
      ),
    );
  }
  // The share of the host answer alone: the list_drafts request, its body and its parse.
  const listing: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    listing.push(
      await page.evaluate(async () => {
        const t0 = performance.now();
        const res = await fetch('/ipc/list_drafts', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: '{}',
        });
        JSON.parse(await res.text());
        return performance.now() - t0;
      }),
    );
  }
  const listMs = [...listing].sort((a, b) => a - b)[Math.floor(ROUNDS / 2)]!;
  const rows = await page.locator('#draft-rows tr[data-dir]').count();
  const sorted = [...times].sort((a, b) => a - b);
  const ms = sorted[Math.floor(sorted.length / 2)]!;
  console.log(
    `home with ${rows} drafts, list_drafts to rendered list: median ${ms.toFixed(1)} ms (fastest ${sorted[0]!.toFixed(1)} ms), target ${TARGET_MS} ms, ratio ${(ms / TARGET_MS).toFixed(3)}; of which the list_drafts answer alone: median ${listMs.toFixed(1)} ms`,
  );
} finally {
  await browser.close();
  await host.stop();
}
