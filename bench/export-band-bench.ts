// The band pictures alone: 600 and 5,000 distinct texts rendered in the application's page, with
// drawing, PNG encoding and writing timed apart. Prints how the render time scales with the count.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildSync } from 'esbuild';
import { launchChromium } from '../e2e/support/chromium';
import { startHost } from '../e2e/support/host';
import { booted, openApp } from '../e2e/support/page';
import type { BandEncoder, BandRun } from './support/band-page';

const TARGET_600_MS = 2_000;
const COUNTS = (process.env.COUNTS ?? '600,5000').split(',').map(Number);

const script = buildSync({
  entryPoints: ['bench/support/band-page.ts'],
  bundle: true,
  format: 'iife',
  write: false,
  logLevel: 'warning',
}).outputFiles[0].text;

const host = await startHost();
const browser = await launchChromium();
try {
  const page = await openApp(browser, host.url, 'linux');
  await booted(page);
  await page.addScriptTag({ content: script });
  // Our encoder on its thread with batched writes, the same in the page's thread (the reference
  // for the thread), with one request a picture, and the platform's encoder.
  const variants: [BandEncoder, boolean][] = [
    ['page', false],
    ['thread', false],
    ['thread', true],
    ['platform', false],
  ];
  const labels: Record<BandEncoder, string> = {
    thread: 'our encoder on its thread',
    page: "our encoder in the page's thread",
    platform: 'platform encoder',
  };
  for (const n of COUNTS) {
    const totals = new Map<string, number>();
    for (const [encoder, oneByOne] of variants) {
      const folder = mkdtempSync(join(tmpdir(), 'kvcut-band-'));
      const r = await page.evaluate(
        ([n, folder, encoder, oneByOne]) =>
          (
            window as unknown as { bandBench(n: number, f: string, e: BandEncoder, o: boolean): Promise<BandRun> }
          ).bandBench(n, folder, encoder, oneByOne),
        [n, folder, encoder, oneByOne] as [number, string, BandEncoder, boolean],
      );
      rmSync(folder, { recursive: true, force: true });
      if (!oneByOne) totals.set(encoder, r.totalMs);
      const per = r.totalMs / r.count;
      console.log(
        `${labels[encoder]}, ${oneByOne ? 'one write a picture' : 'batched writes'}, ` +
          `${r.count} band pictures: ${r.totalMs.toFixed(0)} ms (${per.toFixed(2)} ms each); ` +
          `encode ${r.encodeMs.toFixed(0)} (summed, encodes overlap drawing on the thread; drawing flushed and read back ${r.readMs.toFixed(0)}), ` +
          `${r.writes} writes, latency ${r.writeMs.toFixed(0)} (summed, writes overlap); ${(r.bytes / r.count / 1024).toFixed(1)} KiB each` +
          (n === 600 ? `; target ${TARGET_600_MS} ms, ratio ${(r.totalMs / TARGET_600_MS).toFixed(3)}` : ''),
      );
    }
    const ratio = totals.get('thread')! / totals.get('page')!;
    console.log(`${n} distinct texts: on its thread against in the page's thread, ratio ${ratio.toFixed(3)}`);
  }
} finally {
  await browser.close();
  await host.stop();
}
