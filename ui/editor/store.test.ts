import { describe, expect, it } from 'vitest';
import { draftJson } from '../model';
import { insertCue, mergeCue, setCueText, splitCue } from './cues';
import { nextSaveLabel, openedLabel } from './save-state';
import type { SaveLabel } from './save-state';
import { UNDO_DEPTH } from './store';
import type { ChangeKind } from './store';
import { mkCue, mkStore, settle } from './testing/store';

const cues = () => [mkCue('a', 0, 2, 'hello'), mkCue('b', 2, 4, '世界'), mkCue('c', 6, 8, 'third')];

describe('history', () => {
  it('two characters typed within 1.5 s are one undo step, and redo brings both back', async () => {
    const { store, world } = mkStore({ cues: cues() });
    setCueText(store, 'a', 'hello!');
    await world.advance(1000);
    setCueText(store, 'a', 'hello!!');
    expect(store.undoStack).toHaveLength(1);
    store.undo();
    expect(store.draft.cues[0]!.text).toBe('hello');
    store.redo();
    expect(store.draft.cues[0]!.text).toBe('hello!!');
  });

  it('the coalescing window slides with each commit but closes after 1.5 s of quiet or another key', async () => {
    const { store, world } = mkStore({ cues: cues() });
    for (const text of ['h1', 'h2', 'h3', 'h4']) {
      setCueText(store, 'a', text);
      await world.advance(1400);
    }
    expect(store.undoStack).toHaveLength(1);
    await world.advance(100);
    setCueText(store, 'a', 'h5');
    setCueText(store, 'b', 'x');
    store.breakCoalesce();
    setCueText(store, 'b', 'y');
    expect(store.undoStack).toHaveLength(4);
  });

  it('three structural edits undone three times restore the cues exactly', () => {
    const { store } = mkStore({ cues: cues() });
    const before = draftJson(store.draft);
    expect(splitCue(store, 0, 1)).not.toBeNull();
    expect(mergeCue(store, 1)).toBe(true);
    expect(insertCue(store, 2, 0)).not.toBeNull();
    for (let i = 0; i < 3; i++) store.undo();
    expect(draftJson(store.draft)).toBe(before);
    expect(store.canUndo()).toBe(false);
    expect(store.canRedo()).toBe(true);
  });

  it('a commit after an undo empties the redo stack, also when it coalesces', () => {
    const { store } = mkStore({ cues: cues() });
    setCueText(store, 'a', 'one');
    store.undo();
    setCueText(store, 'b', 'two');
    expect(store.canRedo()).toBe(false);
    // Undo and redo break coalescing, so a redo entry beside a live key is put there by hand.
    store.redoStack.push(store.snapshot());
    setCueText(store, 'b', 'three');
    expect(store.undoStack).toHaveLength(1);
    expect(store.canRedo()).toBe(false);
  });

  it('keeps at most 300 snapshots: the first state is gone after 301 commits', () => {
    const { store } = mkStore();
    const first = draftJson(store.draft);
    for (let i = 0; i < 301; i++) store.commit('edit', (d) => void (d.name = `n${i}`));
    expect(store.undoStack).toHaveLength(UNDO_DEPTH);
    while (store.canUndo()) store.undo();
    expect(store.draft.name).toBe('n0');
    expect(draftJson(store.draft)).not.toBe(first);
  });

  it('tells listeners the kind of every change, and undo/redo as "undo"', () => {
    const { store } = mkStore();
    const heard: ChangeKind[] = [];
    const off = store.on((kind) => heard.push(kind));
    store.commit('structure', () => {});
    store.commit('edit', () => {});
    store.undo();
    store.redo();
    store.undo();
    store.undo();
    store.undo(); // empty: nothing
    off();
    store.commit('edit', () => {});
    expect(heard).toEqual(['structure', 'edit', 'undo', 'undo', 'undo', 'undo']);
  });

  it('load empties the history, clears the key and dirt, and saves nothing', async () => {
    const { store, world } = mkStore();
    store.commit('edit', (d) => void (d.name = 'x'), 'k');
    store.load({ dir: '/drafts/e', draft: store.draft });
    expect([store.canUndo(), store.canRedo(), store.lastKey, store.dirty]).toEqual([false, false, '', false]);
    await world.advance(5000);
    expect(world.writes).toHaveLength(0);
  });
});

describe('autosave', () => {
  it('two changes 500 ms apart cause one write, 800 ms after the second', async () => {
    const { store, world } = mkStore();
    store.commit('edit', (d) => void (d.name = 'one'));
    await world.advance(500);
    store.commit('edit', (d) => void (d.name = 'two'));
    await world.advance(799);
    expect(world.writes).toHaveLength(0);
    await world.advance(1);
    expect(world.writes.map((w) => w.at)).toEqual([1300]);
    expect(JSON.parse(world.writes[0]!.json).name).toBe('two');
    await world.advance(5000);
    expect(world.writes).toHaveLength(1);
  });

  it('stamps updatedAt without a history step and writes to draft.json of the open directory', async () => {
    const { store, world } = mkStore();
    store.commit('edit', (d) => void (d.name = 'x'));
    await world.advance(800);
    expect(world.writes[0]!.dir).toBe('/drafts/d');
    expect(JSON.parse(world.writes[0]!.json).updatedAt).toBe(world.wallStart + 800);
    expect(store.undoStack).toHaveLength(1);
    expect(store.lastSavedAt).toBe(world.wallStart + 800);
  });

  it('a failed write keeps the draft dirty and reports the text; the next save reports the time', async () => {
    const { store, world, saveStates } = mkStore();
    world.failures.push('/drafts/d/draft.json: No space left on device');
    store.commit('edit', (d) => void (d.name = 'x'));
    await world.advance(800);
    expect(store.dirty).toBe(true);
    expect(saveStates).toEqual([
      ['saving', undefined],
      ['error', '/drafts/d/draft.json: No space left on device'],
    ]);
    expect(await store.save()).toBe(true);
    expect(saveStates.slice(2).map(([s]) => s)).toEqual(['saving', 'saved']);
    expect(world.writes).toHaveLength(1);
  });

  it('saves never overlap: a save during a write waits and then writes the latest state', async () => {
    const { store, world } = mkStore();
    world.hold = true;
    store.commit('edit', (d) => void (d.name = 'first'));
    const a = store.save();
    await settle();
    store.commit('edit', (d) => void (d.name = 'second'));
    const b = store.save();
    await settle();
    expect(world.writes).toHaveLength(0);
    world.release();
    await Promise.all([a, b]);
    expect(world.writes.map((w) => JSON.parse(w.json).name)).toEqual(['first', 'second']);
    expect(world.timers).toHaveLength(0);
  });

  it('saves nothing while clean or before a draft is open', async () => {
    const { store, world } = mkStore();
    expect(await store.save()).toBe(true);
    store.load({ dir: '', draft: store.draft });
    store.commit('edit', (d) => void (d.name = 'x'));
    await world.advance(800);
    expect(world.writes).toHaveLength(0);
  });

  it('saves undo and redo like any change', async () => {
    const { store, world } = mkStore();
    store.commit('edit', (d) => void (d.name = 'x'));
    await world.advance(800);
    store.undo();
    await world.advance(800);
    expect(world.writes.map((w) => JSON.parse(w.json).name)).toEqual(['x', 't']);
  });

  it('names waveform files after the material in the draft directory', () => {
    expect(mkStore().store.waveformPath('m1')).toBe('/drafts/d/waveform/m1.bin');
  });
});

describe('save-state label', () => {
  // Texts follow the local clock; build the expected time the same way.
  const at = new Date(2026, 0, 2, 9, 8, 7).getTime();

  it('fails, then shows "保存中…" during the next save, then the time', () => {
    let label: SaveLabel = openedLabel(at);
    expect(label).toEqual({ text: '09:08:07 自动保存本地', bad: false });
    label = nextSaveLabel(label, 'saving', at);
    expect(label.text).toBe('09:08:07 自动保存本地');
    label = nextSaveLabel(label, 'error', at, '磁盘满了');
    expect(label).toEqual({ text: '保存失败：磁盘满了', bad: true });
    label = nextSaveLabel(label, 'saving', at);
    expect(label).toEqual({ text: '保存中…', bad: false });
    label = nextSaveLabel(label, 'saved', at + 1000);
    expect(label).toEqual({ text: '09:08:08 自动保存本地', bad: false });
    expect(nextSaveLabel({ text: '', bad: false }, 'saving', at).text).toBe('保存中…');
  });
});
