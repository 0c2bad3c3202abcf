// One registry from shortcut actions to the operations that carry them out. The frame registers
// what it owns (history, saving, the shortcut dialog, the toolbar commands); playback, cues and
// the timeline view register theirs when they are wired. An action nobody registered does nothing.
import type { ShortcutAction } from './keys';

const actions = new Map<ShortcutAction, () => void>();

export function registerEditorAction(action: ShortcutAction, run: () => void): void {
  actions.set(action, run);
}

/** Runs the action; false when nothing is registered for it. */
export function runEditorAction(action: ShortcutAction): boolean {
  const run = actions.get(action);
  if (!run) return false;
  run();
  return true;
}
