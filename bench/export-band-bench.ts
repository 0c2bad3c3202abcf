// The band pictures alone: 600 and 5,000 distinct texts rendered in the application's page, with
// drawing, PNG encoding and writing timed apart. Prints how the render time scales with the count.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildSync } from 'esbuild';
import { launchChromium } from '../e2e/support/chromium';
import { startHost } from '../e2e/support/host';
import { booted, openApp } from '../e2e/support/page';
import type { BandRun } from './support/band-page';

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
  // Our encoder with batched writes, the same with one request a picture, the platform's encoder.
  // VARIANTS=ours,single,platform picks some of them.
  const picked = (process.env.VARIANTS ?? 'ours,single,platform').split(',');
  const variants = (
    [
      ['ours', false, false],
      ['single', false, true],
      ['platform', true, false],
    ] as const
  )
    .filter(([name]) => picked.includes(name))
    .map(([, p, o]) => [p, o] as const);
  for (const [n, platform, oneByOne] of COUNTS.flatMap((n) => variants.map(([p, o]) => [n, p, o] as const))) {
    const folder = mkdtempSync(join(tmpdir(), 'kvcut-band-'));
    const r = await page.evaluate(
      ([n, folder, platform, oneByOne]) =>
        (window as unknown as { bandBench(n: number, f: string, p: boolean, o: boolean): Promise<BandRun> }).bandBench(
          n,
          folder,
          platform,
          oneByOne,
        ),
      [n, folder, platform, oneByOne] as [number, string, boolean, boolean],
    );
    rmSync(folder, { recursive: true, force: true });
    const per = r.totalMs / r.count;
    console.log(
      `${platform ? 'platform encoder' : 'our encoder'}, ${oneByOne ? 'one write a picture' : 'batched writes'}, ` +
        `${r.count} band pictures: ${r.totalMs.toFixed(0)} ms (${per.toFixed(2)} ms each); ` +
        `encode ${r.encodeMs.toFixed(0)} (drawing carried out ${r.readMs.toFixed(0)}), ` +
        `${r.writes} writes, latency ${r.writeMs.toFixed(0)} (summed, writes overlap); ${(r.bytes / r.count / 1024).toFixed(1)} KiB each` +
        (n === 600 ? `; target ${TARGET_600_MS} ms, ratio ${(r.totalMs / TARGET_600_MS).toFixed(3)}` : ''),
    );
  }
} finally {
  await browser.close();
  await host.stop();
}
