// Snapping of dragged edges and clips to the playhead, 0 and the other clips' edges, as pure
// functions of the draft and the view (playhead and zoom).
import { clipEnd } from '../model';
import type { Draft } from '../model';
import type { TrackKind } from './tracks';

export const SNAP_PX = 8;

export interface SnapView {
  playhead: number;
  /** The timeline's zoom: screen pixels per second. */
  pxPerSec: number;
}

/** A time the drag lands on, and where the guide line is drawn (null: none). */
export interface Snapped {
  time: number;
  guide: number | null;
}

function candidates(draft: Draft, view: SnapView, draggedId: string): number[] {
  const out = [view.playhead, 0];
  for (const track of [draft.visual, draft.audio, draft.texts]) {
    for (const clip of track) {
      if (clip.id !== draggedId) out.push(clip.start, clipEnd(clip));
    }
  }
  return out;
}

/** The nearest candidate closer than 8 screen pixels (the earlier one on a tie), else t. */
export function snapTime(draft: Draft, view: SnapView, t: number, draggedId: string): number {
  const threshold = SNAP_PX / view.pxPerSec;
  let best = t;
  let bestDistance = threshold;
  for (const c of candidates(draft, view, draggedId)) {
    const distance = Math.abs(c - t);
    if (distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

/**
 * Moving an item of length d to the proposed start n: either its start or its end snaps, the
 * nearer one winning. Cues do not snap. `time` is the start to hand to the move.
 */
export function snapMove(draft: Draft, view: SnapView, kind: TrackKind, id: string, n: number, d: number): Snapped {
  if (kind === 'cue') return { time: n, guide: null };
  const a = snapTime(draft, view, n, id);
  // An end that did not snap leaves the start as it was: (n + d) − d need not give n back.
  const end = snapTime(draft, view, n + d, id);
  const b = end === n + d ? n : end - d;
  if (a !== n && (b === n || Math.abs(a - n) <= Math.abs(b - n))) return { time: a, guide: a };
  if (b !== n) return { time: b, guide: b + d };
  return { time: n, guide: null };
}

/**
 * Dragging an edge with the pointer at t; `grabOffset` is the distance the tablet handles keep
 * between the finger and the edge. The guide shows wherever the edge is not under the pointer.
 */
export function snapTrim(
  draft: Draft,
  view: SnapView,
  kind: TrackKind,
  id: string,
  t: number,
  grabOffset = 0,
): Snapped {
  const wanted = t + grabOffset;
  const time = kind === 'cue' ? wanted : snapTime(draft, view, wanted, id);
  return { time, guide: time !== t ? time : null };
}
