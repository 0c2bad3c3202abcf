// The open draft: the one in-memory record, its undo history, change notification and autosave.
// Every edit of the open draft goes through `commit`.
import { joinPath, newDraft, writeDraftFile } from '../model';
import type { Draft } from '../model';
import { SnapshotMaker } from './snapshot';
import type { Snapshot } from './snapshot';

export type ChangeKind = 'load' | 'structure' | 'edit' | 'undo';
export type SaveState = 'saving' | 'saved' | 'error';
export type ChangeListener = (kind: ChangeKind) => void;

export const UNDO_DEPTH = 300;
export const COALESCE_MS = 1500;
export const AUTOSAVE_MS = 800;
/** How long a status-line message stays before it fades. */
export const STATUS_MS = 4000;

type TimerHandle = unknown;

/** What the store needs from the outside world; tests pass their own clock and writer. */
export interface StoreEnv {
  /** Monotonic milliseconds: measures the coalescing window. */
  monotonic(): number;
  /** Wall-clock milliseconds since the epoch: stamps `updatedAt` and `lastSavedAt`. */
  wallClock(): number;
  setTimer(run: () => void, ms: number): TimerHandle;
  clearTimer(handle: TimerHandle): void;
  /** Writes `draft.json` of the directory; serialises the draft before its first await. */
  write(dir: string, draft: Draft): Promise<void>;
}

/** The part of a library entry the store takes over. */
export interface OpenEntry {
  dir: string;
  draft: Draft;
}

/** The host's failures arrive as one text; anything else is shown by its message. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

export class DraftStore {
  dir = '';
  draft: Draft = newDraft('');
  /** States before each undoable change, oldest first; they share the parts that did not change. */
  undoStack: Snapshot[] = [];
  /** Undone states, most recent last. */
  redoStack: Snapshot[] = [];
  lastKey = '';
  lastAt = 0;
  readonly listeners = new Set<ChangeListener>();
  saveTimer: TimerHandle | null = null;
  saving: Promise<unknown> = Promise.resolve();
  dirty = false;
  lastSavedAt = 0;
  onSaveState: (state: SaveState, error?: string) => void = () => {};
  private readonly snapshots = new SnapshotMaker();

  constructor(private readonly env: StoreEnv) {}

  load(entry: OpenEntry): void {
    this.cancelAutosave();
    this.dir = entry.dir;
    this.draft = entry.draft;
    this.undoStack = [];
    this.redoStack = [];
    this.snapshots.reset();
    this.lastKey = '';
    this.dirty = false;
    this.notify('load');
  }

  on(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * One history step: snapshot (unless it continues the previous commit's key within the window),
   * then the change in place. Returns what the change function returns.
   */
  commit<T>(kind: ChangeKind, change: (draft: Draft) => T, key = ''): T {
    const now = this.env.monotonic();
    const continues = key !== '' && key === this.lastKey && now - this.lastAt < COALESCE_MS;
    if (!continues) this.pushUndo(this.snapshot());
    this.redoStack = [];
    this.lastKey = key;
    this.lastAt = now;
    const result = change(this.draft);
    this.changed(kind);
    return result;
  }

  breakCoalesce(): void {
    this.lastKey = '';
  }

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  undo(): void {
    const snapshot = this.undoStack.pop();
    if (snapshot === undefined) return;
    this.redoStack.push(this.snapshot(snapshot));
    this.restore(snapshot);
  }

  redo(): void {
    const snapshot = this.redoStack.pop();
    if (snapshot === undefined) return;
    this.pushUndo(this.snapshot(snapshot));
    this.restore(snapshot);
  }

  /**
   * Writes pending changes now. Saves queue behind each other so that writes reach the host in
   * order. Resolves to false when the write failed (the failure is also reported through
   * `onSaveState`), true otherwise.
   */
  save(): Promise<boolean> {
    this.cancelAutosave();
    const run = this.saving.then(() => this.writeNow());
    this.saving = run;
    return run;
  }

  waveformPath(materialId: string): string {
    return joinPath(this.dir, 'waveform', `${materialId}.bin`);
  }

  /**
   * The current draft as it would read back from its JSON, sharing what equals an earlier snapshot
   * (`near`: one that probably differs little).
   */
  snapshot(near: Snapshot | undefined = this.undoStack.at(-1)): Snapshot {
    return this.snapshots.take(this.draft, near);
  }

  private pushUndo(snapshot: Snapshot): void {
    this.undoStack.push(snapshot);
    if (this.undoStack.length > UNDO_DEPTH) this.undoStack.shift();
  }

  private restore(snapshot: Snapshot): void {
    this.draft = this.snapshots.restore<Draft>(snapshot);
    this.lastKey = '';
    this.changed('undo');
  }

  private changed(kind: ChangeKind): void {
    this.dirty = true;
    this.notify(kind);
    this.cancelAutosave();
    this.saveTimer = this.env.setTimer(() => {
      this.saveTimer = null;
      void this.save();
    }, AUTOSAVE_MS);
  }

  private notify(kind: ChangeKind): void {
    for (const listener of [...this.listeners]) listener(kind);
  }

  private cancelAutosave(): void {
    if (this.saveTimer === null) return;
    this.env.clearTimer(this.saveTimer);
    this.saveTimer = null;
  }

  private async writeNow(): Promise<boolean> {
    if (!this.dirty || this.dir === '') return true;
    this.dirty = false;
    this.draft.updatedAt = this.env.wallClock();
    this.onSaveState('saving');
    try {
      await this.env.write(this.dir, this.draft);
    } catch (err) {
      this.dirty = true;
      this.onSaveState('error', errorText(err));
      return false;
    }
    this.lastSavedAt = this.env.wallClock();
    this.onSaveState('saved');
    return true;
  }
}

/** The page's own clock, timers and `draft.json` writer. */
export function browserStoreEnv(write: StoreEnv['write'] = writeDraftFile): StoreEnv {
  return {
    monotonic: () => performance.now(),
    wallClock: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    write,
  };
}
