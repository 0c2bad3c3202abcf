// The editor store's hot path: one `commit` (snapshot included) on a draft of 5,000 cues, and the
// memory a full 300-step history of that draft holds. Printed as ratios against the targets.
import { performance } from 'node:perf_hooks';
import { newDraft } from '../ui/model/draft';
import { DraftStore, UNDO_DEPTH, type StoreEnv } from '../ui/editor/store';

const COMMIT_TARGET_MS = 5;
const CUES = 5_000;
const ROUNDS = 400;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

// Timers never fire and writes go nowhere: only the commit itself is measured.
const env: StoreEnv = {
  monotonic: () => performance.now(),
  wallClock: () => Date.now(),
  setTimer: () => 0,
  clearTimer: () => undefined,
  write: async () => undefined,
};

function bigDraft() {
  const d = newDraft('基准');
  for (let i = 0; i < CUES; i++) {
    d.cues.push({ id: `cue-${i}-${'x'.repeat(8)}`, start: i * 2, end: i * 2 + 1.8, text: `第 ${i} 条字幕：这是一条用来测量的中等长度的字幕文本` });
  }
  return d;
}

const store = new DraftStore(env);
store.load({ dir: '/tmp/bench', draft: bigDraft() });
const times: number[] = [];
for (let i = 0; i < ROUNDS; i++) {
  const t0 = performance.now();
  store.commit('edit', (d) => void (d.cues[i % CUES]!.text += '。'));
  times.push(performance.now() - t0);
}
const ms = median(times);
console.log(
  `commit on ${CUES} cues: median ${ms.toFixed(3)} ms (fastest ${Math.min(...times).toFixed(3)} ms), target ${COMMIT_TARGET_MS} ms, ratio ${(ms / COMMIT_TARGET_MS).toFixed(3)}`,
);

globalThis.gc?.();
const heapBefore = process.memoryUsage().heapUsed;
const full = new DraftStore(env);
full.load({ dir: '/tmp/bench', draft: bigDraft() });
for (let i = 0; i < UNDO_DEPTH; i++) full.commit('edit', (d) => void (d.cues[i]!.text += '。'));
globalThis.gc?.();
const heapDelta = process.memoryUsage().heapUsed - heapBefore;
const snapshot = full.undoStack[0]!.length;
const chars = full.undoStack.reduce((n, s) => n + s.length, 0);
console.log(
  `history of ${full.undoStack.length} steps: ${(heapDelta / 1e6).toFixed(1)} MB heap (${(chars / 1e6).toFixed(1)} M characters; one snapshot ${(snapshot / 1e3).toFixed(0)} K characters); bound = ${UNDO_DEPTH} snapshots, ratio ${(heapDelta / (UNDO_DEPTH * snapshot * 2)).toFixed(3)} of 2 bytes per character`,
);
