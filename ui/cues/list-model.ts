// The cue list's rules as plain data: what a row shows, which rows an edit must touch, where the
// search finds the next cue, and where the timeline's editing box sits. Nothing here touches the page.
import { formatCueClock } from '../model';
import type { Cue } from '../model';

/** What one row of the list shows now. */
export interface ShownRow {
  index: number;
  id: string;
  text: string;
  label: string;
  empty: boolean;
}

/** The changes one row needs; absent fields stay as they are. */
export interface RowPatch {
  index: number;
  text?: string;
  label?: string;
  empty?: boolean;
}

/** Desktop rows show the cue's number, tablet rows its start. */
export function rowLabel(cue: Cue, index: number, tablet: boolean): string {
  return tablet ? formatCueClock(cue.start) : String(index + 1);
}

export function isBlank(text: string): boolean {
  return text.trim() === '';
}

/**
 * The patches that bring the shown rows to the cues after an "edit" change. The field that has
 * the focus keeps what the user is typing: writing into it would move the cursor and break an
 * input method's composition. A row whose cue is gone or moved is left to a full render.
 */
export function rowPatches(
  shown: readonly ShownRow[],
  cues: readonly Cue[],
  focusedId: string | null,
  tablet: boolean,
): RowPatch[] {
  const patches: RowPatch[] = [];
  for (const row of shown) {
    const cue = cues[row.index];
    if (!cue || cue.id !== row.id) continue;
    const patch: RowPatch = { index: row.index };
    if (row.id !== focusedId && row.text !== cue.text) patch.text = cue.text;
    const label = rowLabel(cue, row.index, tablet);
    if (row.label !== label) patch.label = label;
    const empty = isBlank(cue.text);
    if (row.empty !== empty) patch.empty = empty;
    if (Object.keys(patch).length > 1) patches.push(patch);
  }
  return patches;
}

/** Rows drawn beyond the visible ones on each side, so a short scroll shows no gap. */
export const OVERSCAN = 10;

/** The indices [first, last) of the rows to draw for a scroll position (all rows the same height). */
export function rowWindow(scrollTop: number, viewHeight: number, rowHeight: number, count: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
  const last = Math.min(count, Math.ceil((scrollTop + Math.max(viewHeight, rowHeight)) / rowHeight) + OVERSCAN);
  return [Math.min(first, last), last];
}

/** The scroll that shows row i: to the nearest edge, the middle or the top. */
export function rowScroll(
  i: number,
  rowHeight: number,
  scrollTop: number,
  viewHeight: number,
  position: 'nearest' | 'center' | 'start',
): number {
  const top = i * rowHeight;
  if (position === 'center') return Math.max(0, top - (viewHeight - rowHeight) / 2);
  if (position === 'start') return top;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewHeight) return top + rowHeight - viewHeight;
  return scrollTop;
}

export interface Found {
  index: number;
  /** Where the match starts in the cue's text (a field cursor position). */
  at: number;
}

/**
 * The next cue after `current` whose text contains s, wrapping around, the current cue last
 * (-1: start at the first cue). Case-sensitive, exact.
 */
export function findCue(cues: readonly Cue[], current: number, s: string): Found | null {
  const n = cues.length;
  if (n === 0 || s === '') return null;
  const from = current >= 0 && current < n ? current : -1;
  for (let step = 1; step <= n; step++) {
    const index = (((from + step) % n) + n) % n;
    const at = cues[index]!.text.indexOf(s);
    if (at >= 0) return { index, at };
  }
  return null;
}

export const BOX_MIN_WIDTH = 240;

export interface BoxPlace {
  left: number;
  width: number;
}

/**
 * The editing box over a cue block: from the cue's start (never over the track heads), at least
 * 240 px wide, pulled back left when it would run past the canvas.
 */
export function boxPlacement(startX: number, endX: number, header: number, canvasWidth: number): BoxPlace {
  let left = Math.max(header, startX);
  const width = Math.min(Math.max(BOX_MIN_WIDTH, endX - left), Math.max(0, canvasWidth - header));
  if (left + width > canvasWidth) left = Math.max(header, canvasWidth - width);
  return { left, width };
}

/** The 100 characters a message quotes of a text that may be a whole file. */
export function quoteShort(text: string, max = 100): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}
