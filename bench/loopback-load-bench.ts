// Normal-client latency of the host's loopback server, quiet and under 200 hostile connections
// that each trickle one byte of a never-finished request head every 100 ms (reopened when the
// server drops them, so 200 stay open). Each measured request is a command (`file_info`) on a
// fresh connection, as a page's first request after the pool closed its sockets would be.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { performance } from 'node:perf_hooks';

const build = process.env.KV_BUILD ?? 'build';
const ROUNDS = 1000;
const HOSTILE = 200;
const TARGET_P99_RATIO = 2;

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]!;
}

function call(port: number, token: string): Promise<void> {
  const body = JSON.stringify({ path: '/etc/hostname' });
  return new Promise((done, fail) => {
    const req = request(
      {
        host: '127.0.0.1',
        port,
        method: 'POST',
        path: '/ipc/file_info',
        agent: false,
        headers: { Cookie: `kvt=${token}`, 'Content-Length': Buffer.byteLength(body) },
        timeout: 30_000,
      },
      (res) => {
        res.resume();
        res.on('end', () => (res.statusCode === 200 ? done() : fail(new Error(`status ${res.statusCode}`))));
      },
    );
    req.on('timeout', () => req.destroy(new Error('no answer in 30 s')));
    req.on('error', fail);
    req.end(body);
  });
}

async function measure(port: number, token: string): Promise<number[]> {
  for (let i = 0; i < 20; i++) await call(port, token);
  const times: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = performance.now();
    await call(port, token);
    times.push(performance.now() - t0);
  }
  return times;
}

// Keeps `count` connections open, each sending one byte of an unfinished head every 100 ms.
function crowd(port: number, count: number): { stop(): void; dropped(): number } {
  const head = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ';
  let dropped = 0;
  let stopped = false;
  const sockets = new Set<Socket>();
  const open = () => {
    if (stopped) return;
    const s = connect(port, '127.0.0.1');
    let sent = 0;
    s.on('error', () => {});
    s.on('close', () => {
      sockets.delete(s);
      if (!stopped) {
        dropped++;
        setTimeout(open, 10);
      }
    });
    sockets.add(s);
    const tick = setInterval(() => {
      if (s.destroyed) return clearInterval(tick);
      s.write(sent < head.length ? head[sent]! : 'a');
      sent++;
    }, 100);
    s.on('close', () => clearInterval(tick));
  };
  for (let i = 0; i < count; i++) open();
  return {
    stop() {
      stopped = true;
      for (const s of sockets) s.destroy();
    },
    dropped: () => dropped,
  };
}

function threadsOf(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m);
  return line ? Number(line[1]) : NaN;
}

async function main(): Promise<void> {
  const root = mkdtempSync(join(tmpdir(), 'kvbench-loopback-'));
  const env = { ...process.env, HOME: root, XDG_DATA_HOME: join(root, 'd'), XDG_CACHE_HOME: join(root, 'c') };
  const app = spawn(resolve(build, 'host/kestavo-cut'), ['--serve', '0'], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    const url = new URL(await new Promise<string>((ok) => createInterface({ input: app.stdout! }).once('line', ok)));
    const port = Number(url.port);
    const token = url.searchParams.get('t')!;
    const quiet = await measure(port, token);
    const hostile = crowd(port, HOSTILE);
    await new Promise((r) => setTimeout(r, 2000)); // every connection has begun its head
    const threads = threadsOf(app.pid!);
    const loaded = await measure(port, token);
    hostile.stop();
    const row = (name: string, t: number[]) =>
      console.log(`${name}: p50 ${percentile(t, 50).toFixed(3)} ms, p99 ${percentile(t, 99).toFixed(3)} ms`);
    row('0 hostile connections  ', quiet);
    row(`${HOSTILE} hostile connections`, loaded);
    const ratio = percentile(loaded, 99) / percentile(quiet, 99);
    console.log(
      `p50 ratio ${(percentile(loaded, 50) / percentile(quiet, 50)).toFixed(2)}, ` +
        `p99 ratio ${ratio.toFixed(2)} (target < ${TARGET_P99_RATIO}); ` +
        `hostile connections dropped by the server: ${hostile.dropped()}; ` +
        `host threads with ${HOSTILE} open: ${threads}`,
    );
  } finally {
    app.kill('SIGKILL');
    rmSync(root, { recursive: true, force: true });
  }
}

await main();
