// Opening the cloud view with 20 spaces and 500 works in the current space: from the click on
// "云空间" to the view drawn, against the same GET requests sent with curl in the same run (the
// service's own time plus the transfer, with nothing of the page). Printed as a ratio; target 1.5.
import { execFileSync } from 'node:child_process';
import { launchChromium } from '../e2e/support/chromium';
import { startCloud } from '../e2e/support/cloud';
import { closeApp, openCloudApp, savedAuth, signIn } from '../e2e/support/cloud-app';
import { profilePage } from './support/profile';

const SPACES = 20;
const WORKS = 500;
const ROUNDS = Number(process.env.ROUNDS ?? 15);
const TARGET_RATIO = 1.5;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const cloud = await startCloud({
  tiers: { 普通: { maxSharedSpaces: SPACES, quota: 5368709120, maxMembers: 10 } },
  requestsPerSecond: 1_000_000,
  requestBurst: 1_000_000,
});
const browser = await launchChromium();
const app = await openCloudApp(browser, cloud.api);
try {
  const { page } = app;
  await signIn(page, cloud, '13600136000', '测速');
  const token = savedAuth(app)!.token;
  const call = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(cloud.api + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    return (await res.json()) as Record<string, unknown>;
  };
  let current = '';
  for (let i = 1; i < SPACES; i++) {
    const s = await call('POST', '/spaces', { name: `空间 ${i}` });
    current = s.id as string;
  }
  for (let i = 0; i < WORKS; i++) await call('POST', `/spaces/${current}/works`, { name: `作品 ${i}`, folderId: null });
  await page.evaluate((id) => localStorage.setItem('kvcut.space', id), current);
  await page.reload();
  await page.waitForSelector('#btn-account2 b');

  // The view needs the spaces list, then the current space; curl sends the same two in turn.
  const curlMs = (path: string) =>
    Number(
      execFileSync(
        'curl',
        ['-s', '-o', '/dev/null', '-w', '%{time_total}', '-H', `Authorization: Bearer ${token}`, cloud.api + path],
        { encoding: 'utf8' },
      ),
    ) * 1000;
  // The same two requests sent by the page itself, one after the other: the browser's share.
  const pageAlone = () =>
    page.evaluate(
      async ([api, sid, tok]) => {
        const t0 = performance.now();
        for (const path of ['/spaces', `/spaces/${sid}`]) {
          const res = await fetch(api + path, { headers: { Authorization: `Bearer ${tok}` } });
          JSON.parse(await res.text());
        }
        return performance.now() - t0;
      },
      [cloud.api, current, token] as const,
    );
  const clickToDrawn = () =>
    page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const t0 = performance.now();
          document.addEventListener(
            'cloud-drawn',
            () => {
              (window as unknown as { drawnAt: number }).drawnAt = performance.now() - t0;
              // The frame's callbacks run before its layout and paint: the task after them, once they are done.
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
            },
            { once: true },
          );
          document.querySelector<HTMLElement>('[data-nav="cloud"]')!.click();
        }),
    );

  // Each round measures the view, curl and the page's bare requests back to back, so that all
  // three meet the same load on the shared machine; the ratio is taken per round.
  const view: number[] = [];
  const beforeFrame: number[] = [];
  const bare: number[] = [];
  const fromPage: number[] = [];
  const ratios: number[] = [];
  const profiler = await profilePage(page);
  for (let i = 0; i < ROUNDS; i++) {
    await page.click('[data-nav="local"]');
    // Let the drafts list that this click refreshes finish first: it is not part of the cloud view.
    await page.waitForTimeout(300);
    view.push(await clickToDrawn());
    beforeFrame.push(await page.evaluate(() => (window as unknown as { drawnAt: number }).drawnAt));
    bare.push(curlMs('/spaces') + curlMs(`/spaces/${current}`));
    fromPage.push(await pageAlone());
    ratios.push(view.at(-1)! / bare.at(-1)!);
  }
  await profiler.stop();
  const spaces = await page.locator('#nav-spaces [data-space]').count();
  const works = await page.evaluate(() => document.getElementById('space-stat')!.textContent);

  const v = median(view);
  const b = median(bare);
  console.log(
    `cloud view with ${spaces} spaces, the current one reading "${works}": click to drawn median ${v.toFixed(1)} ms (${median(beforeFrame).toFixed(1)} ms before the frame is painted; fastest ${Math.min(...view).toFixed(1)} ms); ` +
      `bare GET /spaces + GET /spaces/{sid} with curl median ${b.toFixed(1)} ms; ratio of medians ${(v / b).toFixed(2)}, median of per-round ratios ${median(ratios).toFixed(2)} (target ≤ ${TARGET_RATIO}); ` +
      `the two requests sent by the page alone median ${median(fromPage).toFixed(1)} ms`,
  );
} finally {
  await closeApp(app);
  await browser.close();
  await cloud.stop();
}
