// The Chromium half of bench/binary-answers.sh: browser mode serves the benchmark page (the folder
// in KV_BENCH_PAGE) and Chromium runs it until the page ends the host.
import { launchChromium } from '../e2e/support/chromium';
import { startHost } from '../e2e/support/host';

const host = await startHost({ env: { KVCUT_UI_DIR: process.env.KV_BENCH_PAGE! } });
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(host.url);
  const code = await Promise.race([host.exited, new Promise<string>((r) => setTimeout(() => r('timeout'), 600_000))]);
  if (code !== 0) console.error(`browser mode ended with ${code}`);
} finally {
  await browser.close();
  await host.stop();
}
