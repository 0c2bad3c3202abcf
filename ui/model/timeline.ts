// Values derived from a draft's tracks and searches over its sorted arrays.
import type { Cue, Draft, SoundTrack, Timed } from './types';

export function clipEnd(clip: Timed): number {
  return clip.start + clip.duration;
}

/** Hidden and muted tracks count: the length of the programme, not of what is shown. */
export function draftDuration(draft: Draft): number {
  let end = 0;
  for (const track of [draft.visual, draft.audio, draft.texts]) {
    for (const clip of track) end = Math.max(end, clipEnd(clip));
  }
  const last = draft.cues[draft.cues.length - 1];
  return last ? Math.max(end, last.end) : end;
}

/** Bytes of the media the timeline uses, each file once. */
export function usedSize(draft: Draft): number {
  const used = new Set<string>();
  for (const clip of draft.visual) used.add(clip.materialId);
  for (const clip of draft.audio) used.add(clip.materialId);
  let total = 0;
  for (const material of draft.materials) {
    if (material.kind === 'srt' || !used.delete(material.id)) continue;
    total += Number(material.size) || 0;
  }
  return total;
}

export function isTrackSilenced(draft: Draft, kind: SoundTrack): boolean {
  if (draft.trackMute[kind]) return true;
  const anySolo = draft.trackSolo.visual || draft.trackSolo.audio;
  return anySolo && !draft.trackSolo[kind];
}

/** The number of cues that start at or before t: the index of the first cue starting after t. */
export function cueUpperBound(cues: readonly Cue[], t: number): number {
  let lo = 0;
  let hi = cues.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (cues[mid]!.start <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The cue shown at t (its end is exclusive), or -1. */
export function cueIndexAt(cues: readonly Cue[], t: number): number {
  const i = cueUpperBound(cues, t) - 1;
  return i >= 0 && t < cues[i]!.end ? i : -1;
}

export function clipAt<T extends Timed>(clips: readonly T[], t: number): T | null {
  return clips.find((clip) => clip.start <= t && t < clipEnd(clip)) ?? null;
}
