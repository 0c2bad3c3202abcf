// The history keeps shared snapshots instead of whole JSON texts; these tests drive the store and
// the way it used to keep its history (whole compact JSON per step, kept here as the oracle) through
// the same edit sequences and require the same drafts, stacks and keys after every operation.
import { describe, expect, it } from 'vitest';
import { draftJson } from '../model';
import type { Cue, Draft } from '../model';
import { mkDraft } from '../model/testing/drafts';
import { SnapshotMaker, snapshotJson } from './snapshot';
import { COALESCE_MS, UNDO_DEPTH } from './store';
import { FakeWorld } from './testing/store';
import { DraftStore } from './store';

type Change = (d: Draft) => void;
type Op = { wait?: number } & (
  { op: 'commit'; change: Change; key?: string } | { op: 'undo' } | { op: 'redo' } | { op: 'break' }
);

/** The history as whole compact JSON texts. */
class JsonHistory {
  undoStack: string[] = [];
  redoStack: string[] = [];
  lastKey = '';
  lastAt = 0;
  constructor(public draft: Draft) {}

  commit(now: number, change: Change, key: string): void {
    const continues = key !== '' && key === this.lastKey && now - this.lastAt < COALESCE_MS;
    if (!continues) {
      this.undoStack.push(JSON.stringify(this.draft));
      if (this.undoStack.length > UNDO_DEPTH) this.undoStack.shift();
    }
    this.redoStack = [];
    this.lastKey = key;
    this.lastAt = now;
    change(this.draft);
  }

  step(from: string[], to: string[]): void {
    const text = from.pop();
    if (text === undefined) return;
    to.push(JSON.stringify(this.draft));
    if (to === this.undoStack && to.length > UNDO_DEPTH) to.shift();
    this.draft = JSON.parse(text) as Draft;
    this.lastKey = '';
  }
}

const CUE_COUNT = 150; // more than one chunk of a long array

function cueList(n: number): Cue[] {
  return Array.from({ length: n }, (_, i) => ({ id: `c${i}`, start: i * 2, end: i * 2 + 1.5, text: `第${i}条` }));
}

function startDraft(): Draft {
  return mkDraft({
    id: 'd1',
    createdAt: 1,
    updatedAt: 2,
    cues: cueList(CUE_COUNT),
    unknownField: { nested: [1, 'two', null] },
  });
}

type Stacks = { draft: Draft; lastKey: string; undoStack: unknown[]; redoStack: unknown[] };

/** The draft, the key, the stack sizes and the newest entries; `full`: every entry. */
function state(h: Stacks, text: (entry: never) => string, full: boolean) {
  const entries = (stack: unknown[]) => (full ? stack : stack.slice(-1)).map((e) => text(e as never));
  return {
    draft: draftJson(h.draft),
    key: h.lastKey,
    sizes: [h.undoStack.length, h.redoStack.length],
    undo: entries(h.undoStack),
    redo: entries(h.redoStack),
  };
}

async function runBoth(ops: Op[]): Promise<{ store: DraftStore; oracle: JsonHistory }> {
  const world = new FakeWorld();
  // Autosaves would stamp `updatedAt`; the history is what is compared here.
  const store = new DraftStore({ ...world, setTimer: () => 0, clearTimer: () => {} });
  store.load({ dir: '/drafts/d', draft: startDraft() });
  const oracle = new JsonHistory(startDraft());
  for (const [n, step] of ops.entries()) {
    if (step.wait) await world.advance(step.wait);
    if (step.op === 'commit') {
      store.commit('edit', step.change, step.key ?? '');
      oracle.commit(world.time, step.change, step.key ?? '');
    } else if (step.op === 'undo') {
      store.undo();
      oracle.step(oracle.undoStack, oracle.redoStack);
    } else if (step.op === 'redo') {
      store.redo();
      oracle.step(oracle.redoStack, oracle.undoStack);
    } else {
      store.breakCoalesce();
      oracle.lastKey = '';
    }
    const full = n === ops.length - 1;
    expect(state(store, snapshotJson, full), `after operation ${n}`).toEqual(state(oracle, (e: string) => e, full));
  }
  return { store, oracle };
}

/** The cue at i, counted from the end when the list is shorter; none in an empty list. */
const cueAt = (d: Draft, i: number): Cue | undefined => d.cues[Math.min(i, d.cues.length - 1)];

const edits: Record<string, Change> = {
  retype: (d) => void (cueAt(d, 3) && (cueAt(d, 3)!.text += '改')),
  split: (d) => {
    const cue = cueAt(d, 70);
    if (!cue) return;
    d.cues.splice(d.cues.indexOf(cue) + 1, 0, {
      id: `s${d.cues.length}`,
      start: cue.start + 0.5,
      end: cue.end,
      text: '后半',
    });
    cue.end = cue.start + 0.5;
  },
  merge: (d) => {
    if (d.cues.length < 2) return;
    const i = Math.min(10, d.cues.length - 2);
    d.cues[i]!.text += d.cues[i + 1]!.text;
    d.cues.splice(i + 1, 1);
  },
  insertFirst: (d) => void d.cues.unshift({ id: `i${d.cues.length}`, start: -2, end: -1, text: '开头' }),
  dropLast: (d) => void d.cues.pop(),
  reverse: (d) => void d.cues.reverse(),
  sort: (d) => void d.cues.sort((a, b) => a.start - b.start),
  copyAll: (d) => void (d.cues = d.cues.map((c) => ({ ...c }))),
  style: (d) => void (d.subtitleStyle.color = d.subtitleStyle.color === '#ffffff' ? '#ffee00' : '#ffffff'),
  nested: (d) => void ((d.unknownField as { nested: unknown[] }).nested[1] = 'deux'),
  // A key removed and added again moves to the end of the JSON text.
  reorderKeys: (d) => {
    const { name } = d;
    delete (d as Partial<Draft>).name;
    d.name = name;
  },
  // What JSON drops, turns to null or writes differently.
  oddValues: (d) => {
    Object.assign(cueAt(d, 0) ?? {}, { start: -0, end: Number.NaN, extra: undefined, fn: () => 1 });
    d.when = new Date(0);
    d.list = [undefined, Infinity, Symbol('s'), , 2];
  },
  // A field named like the prototype, as a draft read from disk may carry.
  protoKey: (d) => void (d.carried = JSON.parse('{"__proto__":{"polluted":true},"x":1}')),
  // One object twice: JSON writes two copies, and they part ways after a restore.
  alias: (d) => void (d.cues.length > 5 && (d.cues[5] = d.cues[4]!)),
  emptyCues: (d) => void d.cues.splice(0),
  shrinkToChunk: (d) => void d.cues.splice(64),
};

const commit = (change: Change, key = '', wait = 0): Op => ({ op: 'commit', change, key, wait });
const UNDO: Op = { op: 'undo' };
const REDO: Op = { op: 'redo' };

describe('history through shared snapshots', () => {
  const sequences: [string, Op[]][] = [
    [
      'typing within the window is one step; undo and redo',
      [commit(edits.retype!, 'cue-text:c3'), commit(edits.retype!, 'cue-text:c3', 1000), UNDO, REDO, UNDO],
    ],
    [
      'the window slides, then closes after quiet or another key',
      [
        commit(edits.retype!, 'k', 0),
        commit(edits.retype!, 'k', 1400),
        commit(edits.retype!, 'k', 1400),
        commit(edits.retype!, 'k', 1500),
        commit(edits.style!, 'other'),
        { op: 'break' },
        commit(edits.style!, 'other'),
        UNDO,
        UNDO,
        REDO,
      ],
    ],
    [
      'structural edits undone and redone',
      [
        commit(edits.split!),
        commit(edits.merge!),
        commit(edits.insertFirst!),
        commit(edits.dropLast!),
        UNDO,
        UNDO,
        UNDO,
        REDO,
        REDO,
        UNDO,
        UNDO,
        UNDO,
        REDO,
      ],
    ],
    [
      'moved and copied cues',
      [
        commit(edits.reverse!),
        commit(edits.retype!),
        commit(edits.sort!),
        commit(edits.copyAll!),
        commit(edits.retype!),
        UNDO,
        UNDO,
        UNDO,
        REDO,
        REDO,
        REDO,
      ],
    ],
    [
      'a commit after an undo empties the redo stack, also when it coalesces',
      [commit(edits.retype!, 'k'), UNDO, REDO, commit(edits.retype!, 'k'), commit(edits.retype!, 'k'), UNDO, UNDO],
    ],
    [
      'odd values and keys',
      [
        commit(edits.oddValues!),
        commit(edits.protoKey!),
        commit(edits.reorderKeys!),
        commit(edits.nested!),
        UNDO,
        UNDO,
        REDO,
        commit(edits.retype!),
        UNDO,
        UNDO,
        UNDO,
      ],
    ],
    [
      'an aliased cue parts ways after a restore',
      [
        commit(edits.alias!),
        commit(edits.retype!),
        UNDO,
        commit((d) => void (d.cues[4]!.text = 'only four')),
        UNDO,
        REDO,
      ],
    ],
    [
      'arrays shrink, empty and grow across the chunk size',
      [
        commit(edits.shrinkToChunk!),
        commit(edits.insertFirst!),
        commit(edits.emptyCues!),
        commit(edits.insertFirst!),
        UNDO,
        UNDO,
        UNDO,
        UNDO,
        REDO,
        REDO,
      ],
    ],
    ['undo and redo on empty stacks do nothing', [UNDO, REDO, commit(edits.retype!), REDO, UNDO, UNDO]],
  ];

  it.each(sequences)('%s', async (_name, ops) => {
    await runBoth(ops);
  });

  it('keeps the newest 300 steps of 305, and every one of them restores exactly', async () => {
    const ops: Op[] = Array.from({ length: UNDO_DEPTH + 5 }, (_, i) =>
      commit((d) => void (d.cues[i % CUE_COUNT]!.text = `v${i}`)),
    );
    const { store } = await runBoth([
      ...ops,
      ...Array<Op>(UNDO_DEPTH + 1).fill(UNDO),
      ...Array<Op>(UNDO_DEPTH + 1).fill(REDO),
    ]);
    expect(store.undoStack).toHaveLength(UNDO_DEPTH);
  }, 60_000);

  it('matches on a long random mix of edits, keys, pauses, undos and redos', async () => {
    let seed = 20;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const names = Object.keys(edits);
    const keys = ['', '', 'cue-text:c3', 'drag:1'];
    const ops: Op[] = Array.from({ length: 500 }, () => {
      const r = random(10);
      if (r < 2) return UNDO;
      if (r < 3) return REDO;
      if (r < 4) return { op: 'break' };
      return commit(edits[names[random(names.length)]!]!, keys[random(keys.length)], random(2000));
    });
    await runBoth(ops);
  }, 60_000);
});

describe('snapshots never change afterwards', () => {
  it('editing the live draft in every way leaves earlier snapshots as they were', () => {
    const maker = new SnapshotMaker();
    const draft = startDraft();
    const first = maker.take(draft);
    const firstText = snapshotJson(first);
    for (const edit of Object.values(edits)) edit(draft);
    draft.cues.push({ id: 'x', start: 0, end: 1, text: 'x' });
    const second = maker.take(draft, first);
    const secondText = snapshotJson(second);
    (draft.cues[0] as Cue).text = 'later';
    (draft.unknownField as { nested: unknown[] }).nested.push('later');
    expect([snapshotJson(first), snapshotJson(second)]).toEqual([firstText, secondText]);
  });

  it('a restored draft is fresh: editing it changes neither the snapshot it came from nor the others', () => {
    const maker = new SnapshotMaker();
    const draft = startDraft();
    const snapshot = maker.take(draft);
    const text = snapshotJson(snapshot);
    const restored = maker.restore<Draft>(snapshot);
    expect(draftJson(restored)).toBe(text);
    restored.cues[0]!.text = 'changed';
    restored.cues.push({ id: 'x', start: 0, end: 1, text: 'x' });
    (restored.unknownField as { nested: unknown[] }).nested[0] = 'changed';
    restored.subtitleStyle.color = '#000000';
    expect(snapshotJson(snapshot)).toBe(text);
    expect(draftJson(maker.restore<Draft>(snapshot))).toBe(text);
    // The snapshot taken of the edited draft holds the edits, the earlier one still does not.
    expect(JSON.parse(snapshotJson(maker.take(restored, snapshot))).cues[0].text).toBe('changed');
    expect(snapshotJson(snapshot)).toBe(text);
  });

  it('a restored draft reads like a parsed one, prototype-named fields included', () => {
    const maker = new SnapshotMaker();
    const draft = startDraft();
    edits.protoKey!(draft);
    const restored = maker.restore<Draft>(maker.take(draft));
    expect(Object.getPrototypeOf(restored.carried)).toBe(Object.prototype);
    expect(restored.carried).toEqual(JSON.parse('{"__proto__":{"polluted":true},"x":1}'));
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});
