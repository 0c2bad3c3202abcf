// What the cue views need from the rest of the editor: the draft, the selection, the status line,
// the player's clock and the timeline. Passed in, so tests and the tablet bars share one seam.
import type { CommandId } from '../editor/commands';
import type { SelectionState } from '../editor/selection';
import type { DraftStore } from '../editor/store';

export interface CueEnv {
  store: DraftStore;
  selection: SelectionState;
  status(text: string): void;
  /** The player's time. */
  playhead(): number;
  seek(t: number): void;
  playing(): boolean;
  /** Runs an editor command (play, replay-cue…); false when nothing carries it out yet. */
  run(id: CommandId): boolean;
  /** Shows a time on the timeline (scrolls it into view). */
  reveal(t: number): void;
  tablet: boolean;
}

/** Seeks to a cue's start unless the playhead is already inside it. */
export function seekToCue(env: CueEnv, id: string): void {
  const cue = env.store.draft.cues.find((c) => c.id === id);
  if (!cue) return;
  const t = env.playhead();
  if (t >= cue.start && t < cue.end) return;
  env.seek(cue.start);
}

/** A field's cursor in code points, as the split counts them. */
export function cursorOf(field: HTMLInputElement): number | undefined {
  const pos = field.selectionStart;
  if (pos === null) return undefined;
  return Array.from(field.value.slice(0, pos)).length;
}

/** A code-point position as the field's own (UTF-16) cursor. */
export function fieldPosition(text: string, codePoint: number): number {
  return Array.from(text).slice(0, codePoint).join('').length;
}
