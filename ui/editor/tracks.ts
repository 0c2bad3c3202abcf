// The four timeline tracks, the lock rule and finding the item a selection names.
import type { AudioClip, Cue, Draft, TextClip, VisualClip } from '../model';

export type TrackKind = 'text' | 'cue' | 'visual' | 'audio';

/** One item of one track; the selection is either this or nothing. */
export interface Selection {
  kind: TrackKind;
  id: string;
}

export type TrackItem = TextClip | Cue | VisualClip | AudioClip;

export const TRACK_NAMES: Readonly<Record<TrackKind, string>> = Object.freeze({
  text: '文字轨',
  cue: '字幕轨',
  visual: '画面轨',
  audio: '音频轨',
});

export const MIN_PIECE = 0.1;
export const TRIM_MARGIN = 0.05;
export const OVERLAP_EPS = 1e-6;

export function isLocked(draft: Draft, kind: TrackKind): boolean {
  return draft.trackLock[kind] === true;
}

export function lockMessage(kind: TrackKind): string {
  return `${TRACK_NAMES[kind]}锁住了，先点轨道头的锁解开`;
}

/** The array a track shows. */
export function trackItems(draft: Draft, kind: TrackKind): TrackItem[] {
  switch (kind) {
    case 'text':
      return draft.texts;
    case 'cue':
      return draft.cues;
    case 'visual':
      return draft.visual;
    case 'audio':
      return draft.audio;
  }
}

export function findItem(draft: Draft, sel: Selection | null): TrackItem | null {
  if (!sel) return null;
  return trackItems(draft, sel.kind).find((item) => item.id === sel.id) ?? null;
}

/** Start and end of any item: cues carry their end, clips their length. */
export function itemSpan(item: TrackItem): { start: number; end: number } {
  return 'end' in item ? { start: item.start, end: item.end } : { start: item.start, end: item.start + item.duration };
}

export function sortByStart<T extends { start: number }>(items: T[]): void {
  items.sort((a, b) => a.start - b.start);
}
