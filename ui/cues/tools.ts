// The cue tools above the list: split, merge, insert, delete, follow, find. They act on the current
// cue: the selected cue, else the one under the playhead.
import { formatTenths } from '../model';
import { currentCueIndex, insertCue, mergeCue } from '../editor/cues';
import { runDelete } from '../editor/timeline-commands';
import { splitItem } from '../editor/timeline-ops';
import { isLocked, lockMessage } from '../editor/tracks';
import { platformShortcutLabel } from '../shell/shortcuts';
import type { CueEnv } from './env';
import type { CueList } from './list';
import { findCue } from './list-model';

export const MSG_NO_CUE = '先选中一条字幕';
export const MSG_SPLIT_OUTSIDE = '播放头不在这条字幕中间。改字时按 ⌘B 可以在光标处拆分';
export const MSG_NO_MERGE = '先选中一条字幕（不能是最后一条）';
export const MSG_NO_ROOM = '这里放不下新字幕';

function current(env: CueEnv): number {
  return currentCueIndex(env.store.draft, env.selection.current, env.playhead());
}

export function splitAtPlayhead(env: CueEnv): void {
  const i = current(env);
  if (i < 0) return env.status(MSG_NO_CUE);
  if (isLocked(env.store.draft, 'cue')) return env.status(lockMessage('cue'));
  const made = splitItem(env.store, { kind: 'cue', id: env.store.draft.cues[i]!.id }, env.playhead());
  if (made) env.selection.set(made);
  else env.status(platformShortcutLabel(MSG_SPLIT_OUTSIDE));
}

export function mergeCurrent(env: CueEnv): void {
  if (isLocked(env.store.draft, 'cue')) return env.status(lockMessage('cue'));
  if (!mergeCue(env.store, current(env))) env.status(MSG_NO_MERGE);
}

export function insertAfterCurrent(env: CueEnv, list: CueList): string | null {
  if (isLocked(env.store.draft, 'cue')) {
    env.status(lockMessage('cue'));
    return null;
  }
  const id = insertCue(env.store, current(env), env.playhead());
  if (!id) {
    env.status(MSG_NO_ROOM);
    return null;
  }
  env.selection.set({ kind: 'cue', id });
  list.focusCue(id);
  return id;
}

export function deleteSelectedCue(env: CueEnv, ctx: Parameters<typeof runDelete>[0]): void {
  if (env.selection.current?.kind !== 'cue') return env.status(MSG_NO_CUE);
  runDelete(ctx);
}

/** The search: the next cue holding the text, wrapping around, the current cue last. */
export function findNext(env: CueEnv, list: CueList, search: HTMLInputElement): void {
  const s = search.value.trim();
  if (s === '') return;
  const cues = env.store.draft.cues;
  const found = findCue(cues, current(env), s);
  if (!found) return env.status(`没找到「${s}」`);
  const cue = cues[found.index]!;
  env.selection.set({ kind: 'cue', id: cue.id });
  env.seek(cue.start);
  env.reveal(cue.start);
  list.focusCue(cue.id, Array.from(cue.text.slice(0, found.at)).length, false);
  search.focus({ preventScroll: true });
  env.status(`第 ${found.index + 1} 条（${formatTenths(cue.start)}）`);
}
