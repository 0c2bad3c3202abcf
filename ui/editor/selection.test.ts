import { describe, expect, it } from 'vitest';
import { mkAudio } from '../model/testing/drafts';
import { SelectionState } from './selection';
import type { Selection } from './tracks';
import { mkStore } from './testing/store';

describe('selection', () => {
  it('tells listeners only of real changes', () => {
    const selection = new SelectionState();
    const heard: (Selection | null)[] = [];
    selection.on((sel) => heard.push(sel));
    selection.set({ kind: 'audio', id: 'a' });
    selection.set({ kind: 'audio', id: 'a' });
    selection.set({ kind: 'visual', id: 'a' });
    selection.clear();
    selection.clear();
    expect(heard).toEqual([{ kind: 'audio', id: 'a' }, { kind: 'visual', id: 'a' }, null]);
  });

  it('forgets a vanished item after structure, undo and load changes, not after edits', () => {
    const { store } = mkStore({ audio: [mkAudio('a', 'm', 0, 5)] });
    const selection = new SelectionState();
    store.on((kind) => selection.afterChange(kind, store.draft));
    selection.set({ kind: 'audio', id: 'a' });
    store.commit('edit', () => {});
    expect(selection.current).not.toBeNull();
    store.undo();
    expect(selection.current).not.toBeNull();
    store.commit('edit', (d) => void d.audio.splice(0, 1));
    expect(selection.current).not.toBeNull();
    store.commit('structure', () => {});
    expect(selection.current).toBeNull();
  });
});
