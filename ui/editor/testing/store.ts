// Test harness for the store: a hand-driven clock and timers, and a recording draft writer.
import { draftJson } from '../../model';
import type { Draft } from '../../model';
import { mkDraft } from '../../model/testing/drafts';
import { DraftStore } from '../store';
import type { SaveState, StoreEnv } from '../store';

interface Timer {
  id: number;
  at: number;
  run: () => void;
}

export interface Write {
  at: number;
  dir: string;
  json: string;
}

export class FakeWorld implements StoreEnv {
  time = 0;
  readonly wallStart = Date.UTC(2026, 0, 2, 3, 4, 5);
  timers: Timer[] = [];
  writes: Write[] = [];
  /** Texts the next writes fail with, in order. */
  failures: string[] = [];
  /** While set, writes wait for `release()`. */
  hold = false;
  private held: (() => void)[] = [];
  private nextId = 1;

  monotonic = (): number => this.time;
  wallClock = (): number => this.wallStart + this.time;
  setTimer = (run: () => void, ms: number): number => {
    const id = this.nextId++;
    this.timers.push({ id, at: this.time + ms, run });
    return id;
  };
  clearTimer = (handle: unknown): void => {
    this.timers = this.timers.filter((t) => t.id !== handle);
  };
  write = async (dir: string, draft: Draft): Promise<void> => {
    const json = draftJson(draft);
    const at = this.time;
    if (this.hold) await new Promise<void>((resolve) => this.held.push(resolve));
    const failure = this.failures.shift();
    if (failure !== undefined) throw new Error(failure);
    this.writes.push({ at, dir, json });
  };

  release(): void {
    this.hold = false;
    for (const resolve of this.held.splice(0)) resolve();
  }

  /** Moves time on, running due timers in order, and lets the writes they start settle. */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      this.time = due.at;
      this.timers = this.timers.filter((t) => t !== due);
      due.run();
      await settle();
    }
    this.time = end;
  }
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

export interface Harness {
  store: DraftStore;
  world: FakeWorld;
  saveStates: [SaveState, string | undefined][];
}

/** A store with an open draft in /drafts/d built from the given parts. */
export function mkStore(parts: Partial<Draft> = {}): Harness {
  const world = new FakeWorld();
  const store = new DraftStore(world);
  const saveStates: Harness['saveStates'] = [];
  store.onSaveState = (state, error) => saveStates.push([state, error]);
  store.load({ dir: '/drafts/d', draft: mkDraft(parts) });
  return { store, world, saveStates };
}

export function mkCue(id: string, start: number, end: number, text: string) {
  return { id, start, end, text };
}
