// Medians of the editing hot paths on a long subtitle track, printed as ratios against targets:
// reading and writing a 5,000-cue SRT file, and cue operations through the store (snapshot included).
import { performance } from 'node:perf_hooks';
import { report } from './support/timing';
import { newDraft } from '../ui/model/draft';
import type { Cue } from '../ui/model/types';
import { insertCue, mergeCue, splitCue } from '../ui/editor/cues';
import { parseSrt } from '../ui/editor/srt';
import { DraftStore } from '../ui/editor/store';
import { formatSrt } from '../ui/export/subtitles';

const SRT_TARGET_MS = 20;
const OP_TARGET_MS = 5;
const CUES = 5000;

function timed(rounds: number, warmup: number, run: (round: number) => void): number[] {
  const times: number[] = [];
  for (let r = 0; r < rounds + warmup; r++) {
    const t0 = performance.now();
    run(r);
    if (r >= warmup) times.push(performance.now() - t0);
  }
  return times;
}

function longCues(): Cue[] {
  const cues: Cue[] = [];
  for (let i = 0; i < CUES; i++) {
    cues.push({
      id: `c${i}`,
      start: i * 2,
      end: i * 2 + 1.6,
      text: `第${i}句字幕，用来校对的一行文字 with some words`,
    });
  }
  return cues;
}

function benchSrt(): void {
  const text = formatSrt(longCues());
  const parsed = timed(40, 10, () => {
    if (parseSrt(text).length !== CUES) throw new Error('parse lost cues');
  });
  report(`parseSrt, ${CUES} cues (${(text.length / 1024).toFixed(0)} KiB)`, parsed, SRT_TARGET_MS);
  const cues = longCues();
  report(
    `formatSrt, ${CUES} cues`,
    timed(40, 10, () => formatSrt(cues)),
    SRT_TARGET_MS,
  );
}

function openStore(): DraftStore {
  const store = new DraftStore({
    monotonic: () => performance.now(),
    wallClock: () => Date.now(),
    // Autosave is not what is measured here.
    setTimer: () => 0,
    clearTimer: () => {},
    write: async () => {},
  });
  const draft = newDraft('基准');
  draft.cues = longCues();
  store.load({ dir: '/tmp/bench-draft', draft });
  return store;
}

function benchCueOps(): void {
  const store = openStore();
  const at = (r: number) => 1000 + ((r * 37) % 3000);
  report(
    `splitCue through the store, ${CUES} cues`,
    timed(100, 10, (r) => {
      const i = at(r);
      if (splitCue(store, i, store.draft.cues[i]!.start + 0.8) === null) throw new Error('split refused');
    }),
    OP_TARGET_MS,
  );
  report(
    `mergeCue through the store, ${CUES} cues`,
    timed(100, 10, (r) => {
      if (!mergeCue(store, at(r))) throw new Error('merge refused');
    }),
    OP_TARGET_MS,
  );
  report(
    `insertCue through the store, ${CUES} cues`,
    timed(100, 10, (r) => {
      if (insertCue(store, at(r), 0) === null) throw new Error('insert refused');
    }),
    OP_TARGET_MS,
  );
}

benchSrt();
benchCueOps();
