// The timeline toolbar's commands and their keys: one registry keyed by the buttons' ids, so
// the page wires each button and shortcut to the same `run`.
import { cueIndexAt, defaultTextStyle } from '../model';
import type { SelectionState } from './selection';
import type { DraftStore } from './store';
import { addText, deleteItem, splitItem, trimItem } from './timeline-ops';
import type { Edge } from './timeline-ops';
import { TRIM_MARGIN, findItem, isLocked, itemSpan, lockMessage } from './tracks';
import type { Selection } from './tracks';

export interface CommandContext {
  store: DraftStore;
  selection: SelectionState;
  playhead(): number;
  /** The editor's status line. */
  status(text: string): void;
}

export const MSG_SPLIT_NO_TARGET = '先选中要拆分的片段';
export const MSG_TRIM_NO_TARGET = '先选中要裁剪的片段';
export const MSG_DELETE_NO_TARGET = '先选中要删除的片段';
export const MSG_PLAYHEAD_OUTSIDE = '播放头不在选中片段的中间';

export type CommandId = 'tl-split' | 'tl-trim-left' | 'tl-trim-right' | 'tl-delete' | 'tl-text';

/** A key as the page reads it: ⌘ stands for Command or Ctrl. */
export interface KeyStroke {
  key: string;
  mod: boolean;
  shift: boolean;
}

/** A key a command listens to; `shift` absent means either. */
export interface KeyBinding {
  key: string;
  mod: boolean;
  shift?: boolean;
}

export interface EditorCommand {
  id: CommandId;
  /** The button's tooltip, keys in macOS symbols (the page rewrites them per platform). */
  title: string;
  /** Keys that run it while the focus is outside input fields. */
  keys: readonly KeyBinding[];
  /** The keys only apply while something is selected (the button always runs). */
  keysNeedSelection: boolean;
  run(ctx: CommandContext): void;
}

/** The selection when its item still exists. */
function selectedItem(ctx: CommandContext): Selection | null {
  const sel = ctx.selection.current;
  return sel && findItem(ctx.store.draft, sel) ? sel : null;
}

function splitTarget(ctx: CommandContext): Selection | null {
  const selected = selectedItem(ctx);
  if (selected) return selected;
  const cues = ctx.store.draft.cues;
  const i = cueIndexAt(cues, ctx.playhead());
  return i >= 0 ? { kind: 'cue', id: cues[i]!.id } : null;
}

function runSplit(ctx: CommandContext): void {
  const target = splitTarget(ctx);
  if (!target) return ctx.status(MSG_SPLIT_NO_TARGET);
  if (isLocked(ctx.store.draft, target.kind)) return ctx.status(lockMessage(target.kind));
  const piece = splitItem(ctx.store, target, ctx.playhead());
  if (!piece) return ctx.status(MSG_PLAYHEAD_OUTSIDE);
  ctx.selection.set(piece);
}

function runTrim(ctx: CommandContext, edge: Edge): void {
  const sel = selectedItem(ctx);
  if (!sel) return ctx.status(MSG_TRIM_NO_TARGET);
  if (isLocked(ctx.store.draft, sel.kind)) return ctx.status(lockMessage(sel.kind));
  const { start, end } = itemSpan(findItem(ctx.store.draft, sel)!);
  const t = ctx.playhead();
  if (!(t > start + TRIM_MARGIN && t < end - TRIM_MARGIN)) return ctx.status(MSG_PLAYHEAD_OUTSIDE);
  trimItem(ctx.store, sel, edge, t);
  ctx.store.breakCoalesce();
}

function runDelete(ctx: CommandContext): void {
  const sel = selectedItem(ctx);
  if (!sel) return ctx.status(MSG_DELETE_NO_TARGET);
  if (isLocked(ctx.store.draft, sel.kind)) return ctx.status(lockMessage(sel.kind));
  deleteItem(ctx.store, sel);
}

function runNewText(ctx: CommandContext): void {
  if (isLocked(ctx.store.draft, 'text')) return ctx.status(lockMessage('text'));
  const added = addText(ctx.store, ctx.playhead(), defaultTextStyle());
  if (added) ctx.selection.set(added);
}

const plain = (key: string): KeyBinding => ({ key, mod: false });

export const EDITOR_COMMANDS: Readonly<Record<CommandId, EditorCommand>> = Object.freeze({
  'tl-split': {
    id: 'tl-split',
    title: '分割：在播放头处拆分选中的片段（⌘B）',
    keys: [{ key: 'b', mod: true, shift: false }],
    keysNeedSelection: false,
    run: runSplit,
  },
  'tl-trim-left': {
    id: 'tl-trim-left',
    title: '向左裁剪：剪掉选中片段在播放头左边的部分（Q）',
    keys: [plain('q')],
    keysNeedSelection: true,
    run: (ctx) => runTrim(ctx, 'start'),
  },
  'tl-trim-right': {
    id: 'tl-trim-right',
    title: '向右裁剪：剪掉选中片段在播放头右边的部分（W）',
    keys: [plain('w')],
    keysNeedSelection: true,
    run: (ctx) => runTrim(ctx, 'end'),
  },
  'tl-delete': {
    id: 'tl-delete',
    title: '删除选中的片段（⌫）',
    keys: [plain('backspace'), plain('delete')],
    keysNeedSelection: true,
    run: runDelete,
  },
  'tl-text': {
    id: 'tl-text',
    title: '新建文本：在播放头处加一段文本（如顶部标题）',
    keys: [],
    keysNeedSelection: false,
    run: runNewText,
  },
});

/**
 * The command a key runs outside input fields, or null (then the key is not the toolbar's and
 * keeps its default action). Letters match in either case.
 */
export function commandForKey(stroke: KeyStroke, hasSelection: boolean): EditorCommand | null {
  const key = stroke.key.toLowerCase();
  for (const command of Object.values(EDITOR_COMMANDS)) {
    if (command.keysNeedSelection && !hasSelection) continue;
    const hit = (k: KeyBinding): boolean =>
      k.key === key && k.mod === stroke.mod && (k.shift === undefined || k.shift === stroke.shift);
    if (command.keys.some(hit)) return command;
  }
  return null;
}

/** The part of a toolbar button the wiring touches. */
export interface CommandButton {
  title: string;
  addEventListener(type: 'click', listener: () => void): void;
}

/**
 * Gives each toolbar button present its tooltip (keys rewritten for the platform by `label`) and
 * runs its command on click.
 */
export function bindToolbar(
  find: (id: CommandId) => CommandButton | null,
  ctx: CommandContext,
  label: (title: string) => string = (title) => title,
): void {
  for (const command of Object.values(EDITOR_COMMANDS)) {
    const button = find(command.id);
    if (!button) continue;
    button.title = label(command.title);
    button.addEventListener('click', () => command.run(ctx));
  }
}
