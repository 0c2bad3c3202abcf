// The editor's selection: nothing, or one item of one track. Not part of the draft.
import type { Draft } from '../model';
import type { ChangeKind } from './store';
import { findItem } from './tracks';
import type { Selection } from './tracks';

export type SelectionListener = (sel: Selection | null) => void;

export class SelectionState {
  current: Selection | null = null;
  readonly listeners = new Set<SelectionListener>();

  on(listener: SelectionListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Listeners hear only real changes: selecting the same item again is silent. */
  set(sel: Selection | null): void {
    const cur = this.current;
    if (sel === null ? cur === null : cur !== null && cur.kind === sel.kind && cur.id === sel.id) return;
    this.current = sel ? { kind: sel.kind, id: sel.id } : null;
    for (const listener of [...this.listeners]) listener(this.current);
  }

  clear(): void {
    this.set(null);
  }

  /** After items may have gone (a structural change, undo, a load), forget a vanished item. */
  afterChange(kind: ChangeKind, draft: Draft): void {
    if (kind === 'edit' || !this.current) return;
    if (!findItem(draft, this.current)) this.clear();
  }
}
