// Cue operations: split (at a time or at the text cursor), merge with the next cue, insert, retype.
import { cueIndexAt, newId } from '../model';
import type { Cue, Draft } from '../model';
import type { DraftStore } from './store';
import { MIN_PIECE, isLocked, sortByStart } from './tracks';
import type { Selection } from './tracks';

export const INSERT_LENGTH = 2;
export const MIN_INSERT_ROOM = 0.3;
export const MIN_HALVED_CUE = 0.2;

/** The cue most cue tools act on: the selected cue, else the one under the playhead; -1: none. */
export function currentCueIndex(draft: Draft, sel: Selection | null, playhead: number): number {
  if (sel?.kind === 'cue') {
    const i = draft.cues.findIndex((cue) => cue.id === sel.id);
    if (i >= 0) return i;
  }
  return cueIndexAt(draft.cues, playhead);
}

/** Splits and cursors count Unicode code points, so a character outside the BMP is one. */
function codePoints(text: string): string[] {
  return Array.from(text);
}

function splitTime(cue: Cue, t: number, cursor: number | undefined, n: number): number | null {
  if (cue.start + MIN_PIECE < t && t < cue.end - MIN_PIECE) return t;
  if (cursor === undefined || !(cursor > 0 && cursor < n)) return null;
  return cue.start + ((cue.end - cue.start) * cursor) / n;
}

/**
 * Splits the cue at t when t lies inside it, else at the time proportional to a cursor strictly
 * inside the text. Returns the new second cue's id, or null.
 */
export function splitCue(store: DraftStore, index: number, t: number, cursor?: number): string | null {
  const cue = store.draft.cues[index];
  if (!cue || isLocked(store.draft, 'cue')) return null;
  const chars = codePoints(cue.text);
  const n = chars.length;
  const at = splitTime(cue, t, cursor, n);
  if (at === null) return null;
  const cut = Math.min(n, Math.max(0, cursor ?? Math.round((n * (at - cue.start)) / (cue.end - cue.start))));
  const id = newId();
  store.commit('structure', (draft) => {
    const first = draft.cues[index]!;
    const second: Cue = { id, start: at, end: first.end, text: chars.slice(cut).join('').trim() };
    first.end = at;
    first.text = chars.slice(0, cut).join('').trim();
    draft.cues.splice(index + 1, 0, second);
  });
  return id;
}

const ASCII_WORD_END = /[A-Za-z0-9]$/;
const ASCII_WORD_START = /^[A-Za-z0-9]/;

/** Latin words keep a space between them; Chinese runs straight on. */
export function joinCueTexts(a: string, b: string): string {
  return ASCII_WORD_END.test(a) && ASCII_WORD_START.test(b) ? `${a} ${b}` : a + b;
}

export function mergeCue(store: DraftStore, index: number): boolean {
  const { cues } = store.draft;
  if (!cues[index] || !cues[index + 1] || isLocked(store.draft, 'cue')) return false;
  store.commit('structure', (draft) => {
    const cue = draft.cues[index]!;
    const next = draft.cues[index + 1]!;
    cue.end = next.end;
    cue.text = joinCueTexts(cue.text, next.text);
    draft.cues.splice(index + 1, 1);
  });
  return true;
}

interface Insertion {
  start: number;
  end: number;
  /** The new end of the cue the insertion halves. */
  shorten?: number;
}

function insertionAfter(cues: readonly Cue[], index: number): Insertion | null {
  const r = cues[index]!;
  const q = cues[index + 1];
  const roomEnd = q ? q.start : r.end + INSERT_LENGTH;
  if (roomEnd - r.end >= MIN_INSERT_ROOM) {
    return { start: r.end, end: Math.min(roomEnd, r.end + INSERT_LENGTH) };
  }
  if (r.end - r.start < MIN_HALVED_CUE) return null;
  const mid = (r.start + r.end) / 2;
  return { start: mid, end: r.end, shorten: mid };
}

function insertionAt(cues: readonly Cue[], t: number): Insertion | null {
  // A time inside a cue has no room; taking it would make two cues overlap.
  if (cueIndexAt(cues, t) >= 0) return null;
  const next = cues.find((cue) => cue.start >= t);
  const end = Math.min(t + INSERT_LENGTH, next ? next.start : Infinity);
  return end - t < MIN_PIECE ? null : { start: t, end };
}

/**
 * Adds an empty cue after the cue at the index (into the gap after it, or into its second half),
 * or with index -1 at time t. Returns the new cue's id, or null when there is no room.
 */
export function insertCue(store: DraftStore, index: number, t: number): string | null {
  if (isLocked(store.draft, 'cue')) return null;
  const { cues } = store.draft;
  if (index >= cues.length) return null;
  const plan = index >= 0 ? insertionAfter(cues, index) : insertionAt(cues, t);
  if (!plan) return null;
  const id = newId();
  store.commit('structure', (draft) => {
    if (plan.shorten !== undefined) draft.cues[index]!.end = plan.shorten;
    draft.cues.push({ id, start: plan.start, end: plan.end, text: '' });
    sortByStart(draft.cues);
  });
  return id;
}

export function cueTextKey(id: string): string {
  return `cue-text:${id}`;
}

/** Typing: a burst in one cue coalesces into one undo step. */
export function setCueText(store: DraftStore, id: string, text: string): void {
  if (isLocked(store.draft, 'cue')) return;
  if (!store.draft.cues.some((cue) => cue.id === id)) return;
  store.commit(
    'edit',
    (draft) => {
      const cue = draft.cues.find((c) => c.id === id);
      if (cue) cue.text = text;
    },
    cueTextKey(id),
  );
}
