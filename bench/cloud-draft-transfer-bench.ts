// A draft's media through the transfer engine in the page, against curl moving the same bytes to
// and from the same object store in the same run; then re-uploads of an unchanged draft with many
// materials against `md5sum` of the same files, without and with the MD5 memo.
// Sizes: BENCH_MEDIA_MB (default 1024), BENCH_MATERIALS (200), BENCH_MATERIALS_MB (2048).
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, statSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { launchChromium } from '../e2e/support/chromium';
import { startCloud } from '../e2e/support/cloud';
import { closeApp, openCloudApp, savedAuth, signIn, type CloudApp } from '../e2e/support/cloud-app';
import { kvx, loadEngine, randomFile, writeDraft, type MaterialSpec } from '../e2e/support/transfer';

const MEDIA_MB = Number(process.env.BENCH_MEDIA_MB ?? 1024);
const MATERIALS = Number(process.env.BENCH_MATERIALS ?? 200);
const MATERIALS_MB = Number(process.env.BENCH_MATERIALS_MB ?? 2048);
const MEDIA_FILES = 4;

const now = () => performance.now();
const rssKb = (pid: number) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))![1]);
const ratio = (a: number, b: number) => (a / b).toFixed(3);

const cloud = await startCloud({
  tiers: { 普通: { maxSharedSpaces: 5, quota: 2 ** 40, maxMembers: 10 } },
  requestsPerSecond: 1_000_000,
  requestBurst: 1_000_000,
});
const browser = await launchChromium();
const apps: CloudApp[] = [];

async function open(phone: string, nickname: string): Promise<CloudApp> {
  const app = await openCloudApp(browser, cloud.api);
  apps.push(app);
  await signIn(app.page, cloud, phone, nickname);
  await loadEngine(app.page);
  return app;
}

/** Samples the page's JS heap and the host's resident memory while `run` goes; answers the growth in MB. */
async function watched<T>(
  app: CloudApp,
  run: () => Promise<T>,
): Promise<{ result: T; pageMb: number; hostMb: number }> {
  const cdp = await app.page.context().newCDPSession(app.page);
  await cdp.send('Performance.enable');
  const heap = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize')!.value;
  };
  await cdp.send('HeapProfiler.collectGarbage');
  const heap0 = await heap();
  const rss0 = rssKb(app.host.pid);
  let heapMax = heap0;
  let rssMax = rss0;
  let going = true;
  const sampler = (async () => {
    while (going) {
      heapMax = Math.max(heapMax, await heap());
      rssMax = Math.max(rssMax, rssKb(app.host.pid));
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  let result: T;
  try {
    result = await run();
  } finally {
    going = false;
    await sampler;
  }
  return { result, pageMb: (heapMax - heap0) / 2 ** 20, hostMb: (rssMax - rss0) / 1024 };
}

async function runTask(page: Page, id: string) {
  const t = await kvx(page, 'ended', id);
  if (t.state !== 'done') throw new Error(`${t.kind} ${t.name}: ${t.state} ${t.error}`);
  return t;
}

/** Seconds curl takes; its body goes to `out` (a download lands on disk as the page's does). */
function curlSeconds(args: string[], out = '/dev/null'): number {
  return Number(execFileSync('curl', ['-sS', '-f', '-o', out, '-w', '%{time_total}', ...args], { encoding: 'utf8' }));
}

try {
  const a = await open('13500135001', '测速甲');
  const token = savedAuth(a)!.token;
  const call = async (method: string, path: string, body?: unknown, retry = true): Promise<Record<string, any>> => {
    let res: Response;
    try {
      res = await fetch(cloud.api + path, {
        method,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (err) {
      // A kept-alive connection the service has closed meanwhile: once more on a new one.
      if (retry) return call(method, path, body, false);
      throw err;
    }
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    return (await res.json()) as Record<string, any>;
  };
  const sid = (await call('POST', '/spaces', { name: '测速' })).id as string;
  const invite = (await call('POST', `/spaces/${sid}/invite`, { days: 7 })).invite.code as string;

  // ---- 1. A draft with MEDIA_MB of media, up and down.
  const src = join(a.root, 'src');
  const media: MaterialSpec[] = [];
  for (let i = 0; i < MEDIA_FILES; i++) {
    const path = randomFile(join(src, `录音${i}.wav`), Math.floor((MEDIA_MB * 2 ** 20) / MEDIA_FILES));
    media.push({ id: `m${i}`, kind: 'audio', name: `录音${i}.wav`, path });
  }
  const big = writeDraft(a.host.dataDir, 'big', { name: '大稿', materials: media });
  const sizes = media.map((m) => statSync(m.path).size);
  const bytes = sizes.reduce((s, n) => s + n, 0);
  execFileSync(
    'cat',
    media.map((m) => m.path),
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );

  const up = await watched(a, async () => {
    const t0 = now();
    const task = await runTask(a.page, await kvx(a.page, 'startUpload', big, sid, null));
    return { ms: now() - t0, task };
  });
  // curl: the same files to a fresh work of the same store, one after another.
  const ref = await call('POST', `/spaces/${sid}/works`, { name: '参照', folderId: null });
  const hashes = media.map((m) => execFileSync('md5sum', [m.path], { encoding: 'utf8' }).split(' ')[0]!);
  const plan = await call('POST', `/spaces/${sid}/works/${ref.id}/uploads`, {
    files: media.map((_m, i) => ({ md5: hashes[i], ext: 'wav', size: sizes[i] })),
  });
  let curlUp = 0;
  for (const [i, f] of (plan.files as Array<{ url: string; headers: Record<string, string> }>).entries()) {
    const headers = Object.entries(f.headers ?? {}).flatMap(([k, v]) => ['-H', `${k}: ${v}`]);
    curlUp += curlSeconds(['-T', media[i]!.path, ...headers, f.url]);
  }

  // The download goes into an empty library: a member of the space on another application.
  await closeApp(apps.shift()!);
  const fresh = await open('13500135002', '测速乙');
  await kvx(fresh.page, 'call', 'joinInvite', invite);
  const down = await watched(fresh, async () => {
    const t0 = now();
    const task = await runTask(fresh.page, await kvx(fresh.page, 'startDownload', sid, up.result.task.workId, ''));
    return { ms: now() - t0, task };
  });
  const manifest = await call('GET', `/spaces/${sid}/works/${up.result.task.workId}/download`);
  let curlDown = 0;
  const landing = join(fresh.root, 'curl-down');
  for (const m of manifest.media as Array<{ url: string }>) {
    curlDown += curlSeconds([m.url], landing);
    rmSync(landing);
  }

  console.log(`media: ${MEDIA_FILES} files, ${(bytes / 2 ** 20).toFixed(0)} MB`);
  console.log(
    `upload: page ${(up.result.ms / 1000).toFixed(2)} s (hashing included), curl ${curlUp.toFixed(2)} s, ratio ${ratio(up.result.ms / 1000, curlUp)} (target <= 1.2)`,
  );
  console.log(
    `download: page ${(down.result.ms / 1000).toFixed(2)} s (MD5 check included), curl ${curlDown.toFixed(2)} s, ratio ${ratio(down.result.ms / 1000, curlDown)} (target <= 1.2)`,
  );
  console.log(
    `memory growth: upload page ${up.pageMb.toFixed(1)} MB, host ${up.hostMb.toFixed(1)} MB; download page ${down.pageMb.toFixed(1)} MB, host ${down.hostMb.toFixed(1)} MB (target < 50)`,
  );

  // ---- 2. Re-uploads of an unchanged draft with many materials.
  const many: MaterialSpec[] = [];
  const each = Math.floor((MATERIALS_MB * 2 ** 20) / MATERIALS);
  const old = new Date(Date.now() - 3_600_000);
  for (let i = 0; i < MATERIALS; i++) {
    const path = randomFile(join(fresh.root, 'src', `段${i}.mp3`), each);
    utimesSync(path, old, old);
    many.push({ id: `s${i}`, kind: 'audio', name: `段${i}.mp3`, path });
  }
  const dir = writeDraft(fresh.host.dataDir, 'many', { name: '多素材', materials: many });
  await runTask(fresh.page, await kvx(fresh.page, 'startUpload', dir, sid, null));
  const paths = many.map((m) => m.path);
  execFileSync('md5sum', paths, { stdio: 'ignore' });
  const t0 = now();
  execFileSync('md5sum', paths, { stdio: 'ignore' });
  const md5sumMs = now() - t0;
  // A fresh page knows no MD5s: the first re-upload reads every file.
  await fresh.page.reload();
  await fresh.page.waitForSelector('body[data-booted="true"]', { state: 'attached' });
  await loadEngine(fresh.page);
  const again = async () => {
    const t = now();
    const task = await runTask(fresh.page, await kvx(fresh.page, 'startUpload', dir, sid, null));
    if (task.total !== 0) throw new Error(`an unchanged re-upload sent ${task.total} bytes`);
    return now() - t;
  };
  const cold = await again();
  const warm = await again();
  console.log(`materials: ${MATERIALS} files, ${((each * MATERIALS) / 2 ** 20).toFixed(0)} MB`);
  console.log(`md5sum: ${(md5sumMs / 1000).toFixed(2)} s`);
  console.log(
    `re-upload unchanged, reading every file: ${(cold / 1000).toFixed(2)} s, ratio ${ratio(cold, md5sumMs)} (target <= 1.1)`,
  );
  console.log(
    `re-upload unchanged, MD5 memo: ${(warm / 1000).toFixed(2)} s, ratio ${ratio(warm, md5sumMs)} (target <= 0.1)`,
  );
} finally {
  for (const app of apps) await closeApp(app).catch(() => undefined);
  await browser.close();
  await cloud.stop();
}
