// The keys of a cue's text field, shared by the list and the timeline's editing box: play, replay,
// the next and previous cue, split at the cursor, merge, leave. Which key means what is the command
// table's cue-field keymap; this file carries the commands out for one field.
import { EDITOR_COMMANDS, type CommandId } from '../editor/commands';
import { commandAt } from '../editor/keys';
import { mergeCue, splitCue } from '../editor/cues';
import { cursorOf, type CueEnv } from './env';

export const MSG_CANNOT_SPLIT = '拆不开：播放头不在这条里，光标也不在文字中间';

/** What the field's owner does: move to another cue (the list focuses it, the box moves), leave. */
export interface FieldActions {
  open(id: string, cursor?: number): void;
  close(): void;
  status(text: string): void;
}

const FIELD_CONTEXT = { editorShown: true, dialogOpen: false, fullscreen: false, inField: true, hasSelection: true };

/** The cue-field command a key runs, or null. */
export function cueFieldCommand(
  e: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey'>,
): CommandId | null {
  const command = commandAt(
    { key: e.key, mod: e.metaKey || e.ctrlKey, shift: e.shiftKey, alt: e.altKey },
    FIELD_CONTEXT,
    'cue-field',
  );
  return command ? (command.id as CommandId) : null;
}

function step(env: CueEnv, id: string, by: 1 | -1, actions: FieldActions): void {
  const cues = env.store.draft.cues;
  const target = cues[cues.findIndex((c) => c.id === id) + by];
  if (!target || cues.findIndex((c) => c.id === id) < 0) return;
  actions.open(target.id);
  env.seek(target.start);
}

/** Runs one cue-field command for the cue `id` edited in `field`. */
export function runFieldCommand(
  command: CommandId,
  env: CueEnv,
  id: string,
  field: HTMLInputElement,
  actions: FieldActions,
): void {
  const index = env.store.draft.cues.findIndex((c) => c.id === id);
  switch (command) {
    case 'cue-play':
      // The player may hand over a field variant; the page's play key does the same.
      if (!env.run('cue-play')) env.run('play');
      return;
    case 'cue-replay':
      if (!env.run('cue-replay')) env.run('replay-cue');
      return;
    case 'cue-next':
      return step(env, id, 1, actions);
    case 'cue-prev':
      return step(env, id, -1, actions);
    case 'cue-close':
      return actions.close();
    case 'cue-split': {
      if (index < 0) return;
      const made = splitCue(env.store, index, env.playhead(), cursorOf(field) ?? Array.from(field.value).length);
      if (made) actions.open(made, 0);
      else actions.status(MSG_CANNOT_SPLIT);
      return;
    }
    case 'cue-merge': {
      const join = Array.from(field.value).length;
      if (index >= 0 && mergeCue(env.store, index)) actions.open(id, join);
      return;
    }
    default:
      return;
  }
}

/**
 * A key in a cue field. Nothing while an input method composes; a handled key cancels the
 * browser's action and stays away from the page's own shortcuts.
 */
export function cueKeyDown(
  e: KeyboardEvent,
  env: CueEnv,
  id: string,
  field: HTMLInputElement,
  actions: FieldActions,
): void {
  if (e.isComposing || e.keyCode === 229) return;
  const command = cueFieldCommand(e);
  if (!command || !EDITOR_COMMANDS[command]) return;
  e.preventDefault();
  e.stopPropagation();
  runFieldCommand(command, env, id, field, actions);
}
