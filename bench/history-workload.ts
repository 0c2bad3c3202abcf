// The history workload of the editor bench, run both in node and in Chromium: a 5,000-cue draft,
// a full history of edits, and the same edits kept as whole-JSON snapshots (the reference).
import { newDraft } from '../ui/model/draft';
import type { Draft } from '../ui/model/types';
import { DraftStore, UNDO_DEPTH, type StoreEnv } from '../ui/editor/store';

export const CUES = 5_000;
export type Mode = 'text' | 'mixed';

// Timers never fire and writes go nowhere: only the history itself is measured.
const env: StoreEnv = {
  monotonic: () => performance.now(),
  wallClock: () => Date.now(),
  setTimer: () => 0,
  clearTimer: () => undefined,
  write: async () => undefined,
};

export function bigDraft(): Draft {
  const d = newDraft('基准');
  for (let i = 0; i < CUES; i++) {
    d.cues.push({
      id: `cue-${i}-${'x'.repeat(8)}`,
      start: i * 2,
      end: i * 2 + 1.8,
      text: `第 ${i} 条字幕：这是一条用来测量的中等长度的字幕文本`,
    });
  }
  return d;
}

/** Step i: a retyped cue; in 'mixed', every third step inserts and every third deletes a cue. */
function step(d: Draft, i: number, mode: Mode): void {
  const at = (i * 4_099) % d.cues.length;
  if (mode === 'mixed' && i % 3 === 1)
    d.cues.splice(at, 0, { id: `new-${i}`, start: at * 2, end: at * 2 + 1, text: '插入' });
  else if (mode === 'mixed' && i % 3 === 2) d.cues.splice(at, 1);
  else d.cues[at]!.text += '。';
}

let held: unknown = null;

/** Opens the draft in a store; `fill` then adds the history. */
export function openStore(): void {
  const store = new DraftStore(env);
  store.load({ dir: '/tmp/bench', draft: bigDraft() });
  held = store;
}

export function fillHistory(mode: Mode): number {
  const store = held as DraftStore;
  for (let i = 0; i < UNDO_DEPTH; i++) store.commit('edit', (d) => step(d, i, mode));
  return store.undoStack.length;
}

/** The reference: the draft, then the same steps with its whole compact JSON kept before each. */
export function openReference(): void {
  held = { draft: bigDraft(), texts: [] as string[] };
}

export function fillReference(mode: Mode): number {
  const ref = held as { draft: Draft; texts: string[] };
  for (let i = 0; i < UNDO_DEPTH; i++) {
    ref.texts.push(JSON.stringify(ref.draft));
    step(ref.draft, i, mode);
  }
  return ref.texts.length;
}

export function release(): void {
  held = null;
}

/** Per-commit times of `rounds` separate steps on a fresh 5,000-cue store (no coalescing). */
export function commitTimes(rounds: number): number[] {
  const store = new DraftStore(env);
  store.load({ dir: '/tmp/bench', draft: bigDraft() });
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    store.commit('edit', (d) => void (d.cues[i % CUES]!.text += '。'));
    times.push(performance.now() - t0);
  }
  return times;
}

/** The same edits with a whole-JSON snapshot each: what one commit cost before. */
export function referenceCommitTimes(rounds: number): number[] {
  const draft = bigDraft();
  const texts: string[] = [];
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    texts.push(JSON.stringify(draft));
    if (texts.length > UNDO_DEPTH) texts.shift();
    draft.cues[i % CUES]!.text += '。';
    times.push(performance.now() - t0);
  }
  return times;
}
