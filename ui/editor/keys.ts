// Which key means which editor command: the bindings of the command table matched against a key
// press in its context. Nothing here knows a particular key; the table does.
import {
  COMMAND_LIST,
  type CommandId,
  type EditorCommand,
  type Held,
  type KeyBinding,
  type When,
} from './command-table';

export type ShortcutAction = CommandId;

export interface KeyInput {
  key: string;
  /** Command or Ctrl. */
  mod: boolean;
  shift: boolean;
  alt: boolean;
  composing: boolean;
}

export interface KeyContext {
  editorShown: boolean;
  dialogOpen: boolean;
  fullscreen: boolean;
  /** The focus is in a text input, text area, selector or editable element. */
  inField: boolean;
  hasSelection: boolean;
}

export interface KeyDecision {
  action: ShortcutAction;
  /** Every handled key but R cancels the browser's own action. */
  preventDefault: boolean;
}

/** The two keymaps: the editor page's document-wide handler, and a cue text field's own. */
export type Keymap = 'page' | 'cue-field';

export function keymapOf(when: When): Keymap {
  return when === 'cue-field' ? 'cue-field' : 'page';
}

function heldMatches(want: Held | undefined, held: boolean): boolean {
  return want === 'any' || (want ?? false) === held;
}

export function bindingMatches(b: KeyBinding, k: Pick<KeyInput, 'key' | 'mod' | 'shift' | 'alt'>): boolean {
  return (
    b.key === k.key.toLowerCase() &&
    heldMatches(b.mod, k.mod) &&
    heldMatches(b.shift, k.shift) &&
    heldMatches(b.alt, k.alt)
  );
}

function heldOverlaps(a: Held | undefined, b: Held | undefined): boolean {
  return a === 'any' || b === 'any' || (a ?? false) === (b ?? false);
}

/** Some key press would match both bindings. */
export function bindingsOverlap(a: KeyBinding, b: KeyBinding): boolean {
  return a.key === b.key && heldOverlaps(a.mod, b.mod) && heldOverlaps(a.shift, b.shift) && heldOverlaps(a.alt, b.alt);
}

export function applies(when: When, ctx: KeyContext): boolean {
  switch (when) {
    case 'anytime':
      return true;
    case 'fullscreen':
      return ctx.fullscreen;
    case 'outside-fields':
      return !ctx.inField;
    case 'with-selection':
      return !ctx.inField && ctx.hasSelection;
    case 'cue-field':
      return true;
  }
}

/** The command of the keymap that a key runs in this context, if any. */
export function commandAt(
  k: Pick<KeyInput, 'key' | 'mod' | 'shift' | 'alt'>,
  ctx: KeyContext,
  keymap: Keymap = 'page',
  commands: readonly EditorCommand[] = COMMAND_LIST,
): EditorCommand | null {
  for (const command of commands) {
    if (keymapOf(command.when) !== keymap || !applies(command.when, ctx)) continue;
    if (command.keys.some((b) => bindingMatches(b, k))) return command;
  }
  return null;
}

/**
 * The command of a key on the editor page, or null when the editor leaves the key alone: nothing
 * runs while the page is hidden, while an input method composes, or under a dialog.
 */
export function decideKey(k: KeyInput, ctx: KeyContext): KeyDecision | null {
  if (!ctx.editorShown || k.composing || ctx.dialogOpen) return null;
  const command = commandAt(k, ctx);
  return command ? { action: command.id as CommandId, preventDefault: command.keepsDefault !== true } : null;
}

const KEY_NAMES: Readonly<Record<string, string>> = {
  ' ': '空格',
  arrowleft: '←',
  arrowright: '→',
  arrowup: '↑',
  arrowdown: '↓',
  backspace: '⌫',
  delete: '⌦',
  enter: 'Enter',
  escape: 'Esc',
  tab: 'Tab',
};

/** A binding as tooltips and the shortcut dialog write it, in macOS symbols (⇧⌘Z). */
export function keyLabel(b: KeyBinding): string {
  const name = KEY_NAMES[b.key] ?? b.key.toUpperCase();
  return `${b.alt === true ? '⌥' : ''}${b.shift === true ? '⇧' : ''}${b.mod === true ? '⌘' : ''}${name}`;
}
