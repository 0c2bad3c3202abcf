// The editor's keyboard shortcuts: which key means which action, decided in one place. The
// actions themselves are registered by the parts of the editor that own them.
import { commandForKey, type CommandId } from './commands';

export type ShortcutAction =
  | 'undo'
  | 'redo'
  | 'save'
  | 'help'
  | 'fullscreen'
  | 'exit-fullscreen'
  | 'play'
  | 'seek-back'
  | 'seek-forward'
  | 'seek-back-fine'
  | 'seek-forward-fine'
  | 'prev-cue'
  | 'next-cue'
  | 'replay-cue'
  | 'edit-cue'
  | 'zoom-in'
  | 'zoom-out'
  | CommandId;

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

function anytime(k: KeyInput): ShortcutAction | null {
  if (!k.mod) return null;
  const key = k.key.toLowerCase();
  if (key === 'z') return k.shift ? 'redo' : 'undo';
  if (key === 's' && !k.shift) return 'save';
  if (key === '/' && !k.shift) return 'help';
  if (key === 'f' && k.shift) return 'fullscreen';
  return null;
}

const ARROWS: Record<string, [ShortcutAction, ShortcutAction]> = {
  arrowleft: ['seek-back', 'seek-back-fine'],
  arrowright: ['seek-forward', 'seek-forward-fine'],
};

function outsideFields(k: KeyInput, hasSelection: boolean): ShortcutAction | null {
  const key = k.key.toLowerCase();
  if (k.mod) {
    if (key === '=' || key === '+') return 'zoom-in';
    if (key === '-') return 'zoom-out';
  } else {
    if (key === ' ') return 'play';
    const arrow = ARROWS[key];
    if (arrow) return k.shift ? arrow[1] : arrow[0];
    if (key === 'arrowup') return 'prev-cue';
    if (key === 'arrowdown') return 'next-cue';
    if (key === 'r') return 'replay-cue';
    if (key === 'enter') return 'edit-cue';
  }
  return commandForKey(k, hasSelection)?.id ?? null;
}

/** The action of a key in the editor, or null when the editor leaves the key alone. */
export function decideKey(k: KeyInput, ctx: KeyContext): KeyDecision | null {
  if (!ctx.editorShown || k.composing) return null;
  if (k.key === 'Escape') {
    return ctx.fullscreen && !ctx.dialogOpen ? { action: 'exit-fullscreen', preventDefault: true } : null;
  }
  if (ctx.dialogOpen || k.alt) return null;
  const action = anytime(k) ?? (ctx.inField ? null : outsideFields(k, ctx.hasSelection));
  return action ? { action, preventDefault: action !== 'replay-cue' } : null;
}
