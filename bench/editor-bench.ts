// The editor store's history on a draft of 5,000 cues: the heap a full 300-step history holds and
// the time of one `commit`, in node and in Chromium. The reference, measured in the same run, is
// the same steps kept as whole-JSON snapshots (how the history used to be kept); the targets are
// 30 MB for the history and 5 ms for a commit.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { launchChromium } from '../e2e/support/chromium';
import { startHarness } from '../e2e/support/harness-server';
import { UNDO_DEPTH } from '../ui/editor/store';
import * as workload from './history-workload';
import type { Mode } from './history-workload';
import { median } from './support/timing';

const HISTORY_TARGET_MB = 30;
const COMMIT_TARGET_MS = 5;
const ROUNDS = 400;

type Calls = Omit<typeof workload, 'CUES'>;
interface Runtime {
  name: string;
  call<K extends keyof Calls>(name: K, ...args: Parameters<Calls[K]>): Promise<ReturnType<Calls[K]>>;
  /** Used heap bytes after a full collection. */
  heap(): Promise<number>;
}

function nodeRuntime(): Runtime {
  const gc = globalThis.gc;
  if (!gc) throw new Error('run with --expose-gc (bench/editor.sh does)');
  return {
    name: 'node',
    call: async (name, ...args) => (workload[name] as (...a: unknown[]) => never)(...args),
    heap: async () => {
      gc();
      gc();
      return process.memoryUsage().heapUsed;
    },
  };
}

async function chromiumRuntime(page: Page): Promise<Runtime> {
  const cdp = await page.context().newCDPSession(page);
  return {
    name: 'Chromium',
    call: (name, ...args) =>
      page.evaluate(
        ([n, a]) =>
          (window as unknown as { kv: Record<string, (...x: unknown[]) => unknown> }).kv[n as string]!(
            ...(a as unknown[]),
          ),
        [name, args] as const,
      ) as never,
    heap: async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    },
  };
}

/** Heap held by a history of `mode` steps beyond the open draft itself, in MB. */
async function historyMb(rt: Runtime, mode: Mode, reference: boolean): Promise<number> {
  await rt.call('release');
  await rt.call(reference ? 'openReference' : 'openStore');
  const before = await rt.heap();
  const steps = await rt.call(reference ? 'fillReference' : 'fillHistory', mode);
  if (steps !== UNDO_DEPTH) throw new Error(`history holds ${steps} steps`);
  const after = await rt.heap();
  await rt.call('release');
  return (after - before) / 1e6;
}

async function benchRuntime(rt: Runtime): Promise<void> {
  for (const mode of ['text', 'mixed'] as const) {
    const ref = await historyMb(rt, mode, true);
    const mb = await historyMb(rt, mode, false);
    console.log(
      `${rt.name}: history of ${UNDO_DEPTH} ${mode} steps on ${workload.CUES} cues: ${mb.toFixed(2)} MB, whole-JSON snapshots ${ref.toFixed(1)} MB, ratio ${(mb / ref).toFixed(3)}; target ${HISTORY_TARGET_MB} MB, ratio ${(mb / HISTORY_TARGET_MB).toFixed(3)}`,
    );
  }
  const ref = median(await rt.call('referenceCommitTimes', ROUNDS));
  const ms = median(await rt.call('commitTimes', ROUNDS));
  console.log(
    `${rt.name}: commit on ${workload.CUES} cues: median ${ms.toFixed(3)} ms, whole-JSON snapshot ${ref.toFixed(3)} ms, ratio ${(ms / ref).toFixed(3)}; target ${COMMIT_TARGET_MS} ms, ratio ${(ms / COMMIT_TARGET_MS).toFixed(3)}`,
  );
}

await benchRuntime(nodeRuntime());
const server = await startHarness(join(process.cwd(), 'bench', 'history-page.ts'));
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => 'kv' in window);
  await benchRuntime(await chromiumRuntime(page));
} finally {
  await browser.close();
  await server.close();
}
