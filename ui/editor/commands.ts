// Running the editor's commands: the actions other parts provide, the check that the table holds
// together, and the wiring of the buttons that run them. The commands themselves are declared in
// `./command-table`.
import {
  COMMAND_LIST,
  EDITOR_COMMANDS,
  type CommandContext,
  type CommandId,
  type EditorCommand,
} from './command-table';
import { bindingsOverlap, commandAt, keyLabel, keymapOf } from './keys';

export { EDITOR_COMMANDS, type CommandContext, type CommandId, type EditorCommand } from './command-table';

type Run = (ctx: CommandContext) => void;

const provided = new Map<string, Run>();

function known(id: string): id is CommandId {
  return Object.hasOwn(EDITOR_COMMANDS, id);
}

/**
 * Hands over the action of a declared command (play, seek, zoom…) from the part that owns it;
 * the returned function takes it back. An id the table does not declare, or a command that
 * already has its action, is a wiring fault and refused with an error.
 */
export function provideCommand(id: string, run: Run): () => void {
  if (!known(id)) throw new Error(`editor command "${id}" is not declared in the command table`);
  if (EDITOR_COMMANDS[id].run || provided.has(id)) throw new Error(`editor command "${id}" already has its action`);
  provided.set(id, run);
  return () => {
    if (provided.get(id) === run) provided.delete(id);
  };
}

/** Runs a command; false when nothing carries it out yet. */
export function runCommand(id: CommandId, ctx: CommandContext): boolean {
  const run = EDITOR_COMMANDS[id].run ?? provided.get(id);
  if (!run) return false;
  run(ctx);
  return true;
}

/** A key as the page reads it: ⌘ stands for Command or Ctrl. */
export interface KeyStroke {
  key: string;
  mod: boolean;
  shift: boolean;
}

/**
 * The command a key runs while the focus is outside input fields and no dialog is open, or null
 * (then the key keeps its default action). Letters match in either case.
 */
export function commandForKey(stroke: KeyStroke, hasSelection: boolean): EditorCommand | null {
  const ctx = { editorShown: true, dialogOpen: false, fullscreen: false, inField: false, hasSelection };
  return commandAt({ ...stroke, alt: false }, ctx);
}

/**
 * The faults that make a table unusable: a key bound twice within one keymap, where one press
 * could mean two commands. Empty when the table holds together.
 */
export function checkCommandTable(commands: readonly EditorCommand[] = COMMAND_LIST): string[] {
  const problems: string[] = [];
  const ids = new Set<string>();
  for (const [i, a] of commands.entries()) {
    if (ids.has(a.id)) problems.push(`editor command "${a.id}" is declared twice`);
    ids.add(a.id);
    for (const b of commands.slice(i)) {
      if (keymapOf(a.when) !== keymapOf(b.when)) continue;
      a.keys.forEach((ka, j) => {
        const others = a === b ? b.keys.slice(j + 1) : b.keys;
        const clash = others.find((kb) => bindingsOverlap(ka, kb));
        if (clash) {
          problems.push(`key ${keyLabel(ka)} is bound to both "${a.id}" and "${b.id}"`);
        }
      });
    }
  }
  return problems;
}

/** Refuses to start with a table that does not hold together. */
export function assertCommandTable(commands: readonly EditorCommand[] = COMMAND_LIST): void {
  const problems = checkCommandTable(commands);
  if (problems.length > 0) throw new Error(`editor command table: ${problems.join('; ')}`);
}

/** The part of a command button the wiring touches. */
export interface CommandButton {
  title: string;
  textContent?: string | null;
  disabled?: boolean;
  addEventListener(type: 'click', listener: () => void): void;
}

type FindButton = (id: string) => CommandButton | null;

/**
 * Wires every command button present: desktop toolbar buttons show the tooltip (keys rewritten
 * for the platform by `label`), tablet bar buttons the command's name; a click runs the command.
 */
export function bindToolbar(
  find: FindButton,
  ctx: CommandContext,
  label: (title: string) => string = (title) => title,
): void {
  for (const command of COMMAND_LIST) {
    const run = () => void runCommand(command.id as CommandId, ctx);
    for (const id of command.toolbar ?? []) {
      const button = find(id);
      if (!button) continue;
      if (command.title) button.title = label(command.title);
      button.addEventListener('click', run);
    }
    for (const id of command.tablet ?? []) {
      const button = find(id);
      if (!button) continue;
      button.textContent = command.label;
      button.addEventListener('click', run);
    }
  }
}

/** Enables each command button whose command says when it may run (undo, redo). */
export function refreshCommandButtons(find: FindButton, ctx: CommandContext): void {
  for (const command of COMMAND_LIST) {
    if (!command.enabled) continue;
    const enabled = command.enabled(ctx);
    for (const id of [...(command.toolbar ?? []), ...(command.tablet ?? [])]) {
      const button = find(id);
      // After every keystroke: a write of the same state still touches the button's attributes.
      if (button && button.disabled !== !enabled) button.disabled = !enabled;
    }
  }
}
