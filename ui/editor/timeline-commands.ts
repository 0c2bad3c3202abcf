// What the timeline toolbar's commands do (split, trim, delete, new text); their keys, buttons
// and tooltips are declared with every other editor command in `./command-table`.
import { cueIndexAt, defaultTextStyle } from '../model';
import type { CommandContext } from './command-table';
import { addText, deleteItem, splitItem, trimItem } from './timeline-ops';
import type { Edge } from './timeline-ops';
import { TRIM_MARGIN, findItem, isLocked, itemSpan, lockMessage } from './tracks';
import type { Selection } from './tracks';

export const MSG_SPLIT_NO_TARGET = '先选中要拆分的片段';
export const MSG_TRIM_NO_TARGET = '先选中要裁剪的片段';
export const MSG_DELETE_NO_TARGET = '先选中要删除的片段';
export const MSG_PLAYHEAD_OUTSIDE = '播放头不在选中片段的中间';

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

export function runSplit(ctx: CommandContext): void {
  const target = splitTarget(ctx);
  if (!target) return ctx.status(MSG_SPLIT_NO_TARGET);
  if (isLocked(ctx.store.draft, target.kind)) return ctx.status(lockMessage(target.kind));
  const piece = splitItem(ctx.store, target, ctx.playhead());
  if (!piece) return ctx.status(MSG_PLAYHEAD_OUTSIDE);
  ctx.selection.set(piece);
}

export function runTrim(ctx: CommandContext, edge: Edge): void {
  const sel = selectedItem(ctx);
  if (!sel) return ctx.status(MSG_TRIM_NO_TARGET);
  if (isLocked(ctx.store.draft, sel.kind)) return ctx.status(lockMessage(sel.kind));
  const { start, end } = itemSpan(findItem(ctx.store.draft, sel)!);
  const t = ctx.playhead();
  if (!(t > start + TRIM_MARGIN && t < end - TRIM_MARGIN)) return ctx.status(MSG_PLAYHEAD_OUTSIDE);
  trimItem(ctx.store, sel, edge, t);
  ctx.store.breakCoalesce();
}

export function runDelete(ctx: CommandContext): void {
  const sel = selectedItem(ctx);
  if (!sel) return ctx.status(MSG_DELETE_NO_TARGET);
  if (isLocked(ctx.store.draft, sel.kind)) return ctx.status(lockMessage(sel.kind));
  deleteItem(ctx.store, sel);
}

export function runNewText(ctx: CommandContext): void {
  if (isLocked(ctx.store.draft, 'text')) return ctx.status(lockMessage('text'));
  const added = addText(ctx.store, ctx.playhead(), defaultTextStyle());
  if (added) ctx.selection.set(added);
}
