// Home page with 1,000 drafts of about 200 KB: from the library's refresh to the drawn table, in
// Chromium against the host in browser mode. Measured twice in the same run: with the kept
// summaries thrown away before each refresh (every draft read and parsed, as without them), and
// after a restart of the host with the summaries the first start kept. Target: under 150 ms.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { draftJson, newDraft } from '../ui/model/draft';
import { launchChromium } from '../e2e/support/chromium';
import { startHost } from '../e2e/support/host';
import { booted, openApp } from '../e2e/support/page';

const DRAFTS = 1_000;
const DRAFT_BYTES = 200_000;
const TARGET_MS = 150;
const ROUNDS = 7;
const WORDS = ['今天我们来讲一下', '字幕校对', 'the quick brown fox', '时间轴', '导出视频', '声音', '你好，世界'];

function seed(dataDir: string): void {
  for (let i = 0; i < DRAFTS; i++) {
    const d = newDraft(`草稿 ${i}`);
    d.updatedAt = Date.now() - i * 60_000;
    let size = 0;
    for (let c = 0; size < DRAFT_BYTES; c++) {
      const text = [0, 1, 2, 3].map((k) => WORDS[(c * 7 + k * 3 + i) % WORDS.length]).join('');
      d.cues.push({ id: `c${c}`, start: c * 2.5, end: c * 2.5 + 2.2, text });
      size += 60 + text.length * 3;
    }
    const dir = join(dataDir, 'drafts', d.id);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'draft.json'), draftJson(d));
  }
}

// The "首页" button refreshes the library: list, folder index, draw; then one painted frame.
function refresh(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        document.addEventListener('library-drawn', () => requestAnimationFrame(() => resolve(performance.now() - t0)), {
          once: true,
        });
        document.querySelector<HTMLElement>('[data-nav="local"]')!.click();
      }),
  );
}

const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const root = mkdtempSync(join(tmpdir(), 'kvbench-library-'));
const browser = await launchChromium();
try {
  const cacheFile = join(root, 'cache', 'com.kestavo.cut', 'draft-summaries.json');
  let host = await startHost({ root });
  seed(host.dataDir);
  let page = await openApp(browser, host.url, 'linux');
  await booted(page);
  const uncached: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    await page.waitForTimeout(500); // the previous refresh's summaries are saved meanwhile
    rmSync(cacheFile, { force: true });
    uncached.push(await refresh(page));
  }
  // The summaries are saved after a draw without being waited for; give the last save its time.
  await page.waitForTimeout(3000);
  await refresh(page);
  await page.waitForTimeout(1000);
  await page.close();
  await host.kill();

  host = await startHost({ root });
  page = await openApp(browser, host.url, 'linux');
  await booted(page);
  const kept: number[] = [];
  for (let i = 0; i < ROUNDS; i++) kept.push(await refresh(page));
  const rows = await page.locator('#draft-rows tr[data-dir]').count();
  await host.kill();
  const a = median(uncached);
  const b = median(kept);
  console.log(`home with ${rows} drafts of ~200 KB, refresh to drawn list (median of ${ROUNDS}):`);
  console.log(
    `  every draft read and parsed: ${a.toFixed(1)} ms (ratio to the ${TARGET_MS} ms target ${(a / TARGET_MS).toFixed(2)})`,
  );
  console.log(
    `  kept summaries, after a restart: ${b.toFixed(1)} ms (ratio to the ${TARGET_MS} ms target ${(b / TARGET_MS).toFixed(2)})`,
  );
} finally {
  await browser.close();
  rmSync(root, { recursive: true, force: true });
}
