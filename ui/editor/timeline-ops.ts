// Operations on what lies on the timeline tracks. Each change is one history step of the store;
// refusals (a locked track, a position too close to an edge, a missing item) make none.
import { clipEnd, newId } from '../model';
import type { AudioClip, Cue, Draft, Material, TextClip, TextStyle, VisualClip } from '../model';
import { splitCue } from './cues';
import { rememberedImageScale } from './image-scale';
import type { SelectionState } from './selection';
import type { DraftStore } from './store';
import { MIN_PIECE, OVERLAP_EPS, findItem, isLocked, sortByStart, trackItems } from './tracks';
import type { Selection, TrackKind } from './tracks';

export const DEFAULT_IMAGE_LENGTH = 5;
export const TEXT_LENGTH = 3;
export const NEW_TEXT = '默认文本';
export const SRT_NOT_PLACEABLE = 'SRT 不能放上时间线';
export const VOLUME_MAX = 2;

type MediaTrack = 'visual' | 'audio';
type Clip = VisualClip | AudioClip;

function trackEnd(clips: readonly Clip[]): number {
  return clips.reduce((end, clip) => Math.max(end, clipEnd(clip)), 0);
}

function overlaps(start: number, end: number, clip: Clip): boolean {
  return start < clipEnd(clip) - OVERLAP_EPS && end > clip.start + OVERLAP_EPS;
}

function overlapsAny(start: number, end: number, clips: readonly Clip[], skipId = ''): boolean {
  return clips.some((clip) => clip.id !== skipId && overlaps(start, end, clip));
}

function placedLength(draft: Draft, material: Material, wanted: number): number {
  if (material.kind !== 'image') return material.duration;
  // A picture laid over a recording runs to the end of the sound.
  const audioEnd = trackEnd(draft.audio);
  return audioEnd > wanted + 1 ? audioEnd - wanted : DEFAULT_IMAGE_LENGTH;
}

/**
 * Puts a material on its track at `start` (or at the track's end), or at the track's end when
 * that place is taken. Returns the new clip's selection, or null when the track is locked.
 */
export function placeMaterial(
  store: DraftStore,
  material: Material,
  start?: number,
  imageScale: number = rememberedImageScale(),
): Selection | null {
  if (material.kind === 'srt') throw new Error(SRT_NOT_PLACEABLE);
  const kind: MediaTrack = material.kind === 'audio' ? 'audio' : 'visual';
  const draft = store.draft;
  if (isLocked(draft, kind)) return null;
  const clips: Clip[] = draft[kind];
  const end = trackEnd(clips);
  const wanted = start ?? end;
  const length = placedLength(draft, material, wanted);
  const at = Math.max(0, wanted);
  const begin = overlapsAny(at, at + length, clips) ? end : at;
  const clip: AudioClip = {
    id: newId(),
    materialId: material.id,
    start: begin,
    in: 0,
    duration: length,
    volume: 1,
    muted: false,
  };
  const placed: Clip =
    kind === 'audio'
      ? clip
      : {
          ...clip,
          // A recording laid beside an existing sound track starts with its own sound off.
          muted: material.kind === 'video' && draft.audio.length > 0,
          scale: material.kind === 'image' ? imageScale : 1,
          x: 0,
          y: 0,
        };
  store.commit('structure', (d) => {
    const track: Clip[] = d[kind];
    track.push(placed);
    sortByStart(track);
  });
  return { kind, id: placed.id };
}

export function addText(store: DraftStore, t: number, style: TextStyle): Selection | null {
  if (isLocked(store.draft, 'text')) return null;
  const text: TextClip = {
    id: newId(),
    text: NEW_TEXT,
    start: t,
    duration: TEXT_LENGTH,
    style: structuredClone(style),
  };
  store.commit('structure', (d) => {
    d.texts.push(text);
  });
  return { kind: 'text', id: text.id };
}

export function deleteItem(store: DraftStore, sel: Selection): void {
  if (isLocked(store.draft, sel.kind) || !findItem(store.draft, sel)) return;
  store.commit('structure', (d) => {
    const items = trackItems(d, sel.kind);
    const i = items.findIndex((item) => item.id === sel.id);
    if (i >= 0) items.splice(i, 1);
  });
}

/** Splits an item at t into two pieces of at least 0.1 s. Returns the second piece, or null. */
export function splitItem(store: DraftStore, sel: Selection, t: number): Selection | null {
  const draft = store.draft;
  if (isLocked(draft, sel.kind)) return null;
  if (sel.kind === 'cue') {
    const id = splitCue(
      store,
      draft.cues.findIndex((cue) => cue.id === sel.id),
      t,
    );
    return id === null ? null : { kind: 'cue', id };
  }
  const clip = findItem(draft, sel) as Clip | TextClip | null;
  if (!clip || t <= clip.start + MIN_PIECE || t >= clipEnd(clip) - MIN_PIECE) return null;
  const second = { ...structuredClone(clip), id: newId(), start: t, duration: clipEnd(clip) - t };
  if ('in' in second) second.in += t - clip.start;
  store.commit('structure', (d) => {
    const items = trackItems(d, sel.kind) as (Clip | TextClip)[];
    const first = items.find((item) => item.id === sel.id)!;
    first.duration = t - first.start;
    items.push(second);
    sortByStart(items);
  });
  return { kind: sel.kind, id: second.id };
}

export type Edge = 'start' | 'end';

function neighbourCues(cues: readonly Cue[], cue: Cue): { prevEnd: number; nextStart: number } {
  const i = cues.indexOf(cue);
  return { prevEnd: cues[i - 1]?.end ?? 0, nextStart: cues[i + 1]?.start ?? Infinity };
}

function trimCue(cues: Cue[], cue: Cue, edge: Edge, t: number): void {
  const { prevEnd, nextStart } = neighbourCues(cues, cue);
  if (edge === 'start') cue.start = Math.min(Math.max(t, prevEnd), cue.end - MIN_PIECE);
  else cue.end = Math.max(Math.min(t, nextStart), cue.start + MIN_PIECE);
}

function trimText(clip: TextClip, edge: Edge, t: number): void {
  if (edge === 'end') {
    clip.duration = Math.max(MIN_PIECE, t - clip.start);
    return;
  }
  const end = clipEnd(clip);
  const s = Math.min(Math.max(0, t), end - MIN_PIECE);
  clip.duration = end - s;
  clip.start = s;
}

/** The free stretch around a clip: where its neighbours on the track end and begin. */
function clipBounds(clips: readonly Clip[], clip: Clip): { lower: number; upper: number } {
  let lower = 0;
  let upper = Infinity;
  for (const other of clips) {
    if (other === clip) continue;
    if (clipEnd(other) <= clip.start + OVERLAP_EPS) lower = Math.max(lower, clipEnd(other));
    if (other.start >= clipEnd(clip) - OVERLAP_EPS) upper = Math.min(upper, other.start);
  }
  return { lower, upper };
}

function trimClip(draft: Draft, clips: Clip[], clip: Clip, edge: Edge, t: number): void {
  const { lower, upper } = clipBounds(clips, clip);
  const material = draft.materials.find((m) => m.id === clip.materialId);
  // Images can be stretched freely; video and sound cannot run outside their media.
  const media = material && material.kind !== 'image' ? material : null;
  const end = clipEnd(clip);
  if (edge === 'start') {
    let s = Math.min(Math.max(t, lower), end - MIN_PIECE);
    if (media) s = Math.max(s, clip.start - clip.in);
    clip.in += s - clip.start;
    clip.duration = end - s;
    clip.start = s;
    return;
  }
  let e = Math.max(Math.min(t, upper), clip.start + MIN_PIECE);
  if (media) e = Math.min(e, clip.start + media.duration - clip.in);
  clip.duration = e - clip.start;
}

/** Moves one edge of an item to t, within its neighbours and its media. */
export function trimItem(store: DraftStore, sel: Selection, edge: Edge, t: number, key = ''): void {
  if (isLocked(store.draft, sel.kind) || !findItem(store.draft, sel)) return;
  store.commit(
    'edit',
    (d) => {
      const item = findItem(d, sel);
      if (!item) return;
      if (sel.kind === 'cue') trimCue(d.cues, item as Cue, edge, t);
      else if (sel.kind === 'text') trimText(item as TextClip, edge, t);
      else trimClip(d, d[sel.kind], item as Clip, edge, t);
    },
    key,
  );
}

function moveCue(cues: Cue[], cue: Cue, t: number): void {
  const d = cue.end - cue.start;
  const { prevEnd, nextStart } = neighbourCues(cues, cue);
  const c = Math.min(Math.max(t, prevEnd), nextStart - d);
  if (c < prevEnd) return;
  cue.start = c;
  cue.end = c + d;
}

/**
 * A clip dropped onto a neighbour lands flush against the nearer side of it; a move that still
 * overlaps after one pass is refused.
 */
export function resolveClipMove(clips: readonly Clip[], clip: Clip, t: number): number | null {
  const d = clip.duration;
  let p = Math.max(0, t);
  for (const other of clips) {
    if (other === clip || !overlaps(p, p + d, other)) continue;
    const before = other.start - d;
    p = before >= 0 && Math.abs(before - p) < Math.abs(clipEnd(other) - p) ? before : clipEnd(other);
  }
  return overlapsAny(p, p + d, clips, clip.id) ? null : p;
}

export function moveItem(store: DraftStore, sel: Selection, t: number, key = ''): void {
  if (isLocked(store.draft, sel.kind) || !findItem(store.draft, sel)) return;
  store.commit(
    'edit',
    (d) => {
      const item = findItem(d, sel);
      if (!item) return;
      if (sel.kind === 'cue') moveCue(d.cues, item as Cue, t);
      else if (sel.kind === 'text') (item as TextClip).start = Math.max(0, t);
      else {
        const clips: Clip[] = d[sel.kind];
        const p = resolveClipMove(clips, item as Clip, t);
        if (p !== null) (item as Clip).start = p;
        sortByStart(clips);
      }
    },
    key,
  );
}

/** Pixels of the volume line per unit of gain. */
export const VOLUME_LINE_PX = 14.5;

/** The gain a volume-line drag gives: 0 to 2 in hundredths, from the pointer's height. */
export function volumeFromLine(lineBottom: number, pointerY: number): number {
  const v = Math.min(VOLUME_MAX, Math.max(0, (lineBottom - pointerY) / VOLUME_LINE_PX));
  return Math.round(v * 100) / 100;
}

export function setClipVolume(store: DraftStore, sel: Selection, volume: number, key = ''): void {
  if (sel.kind !== 'visual' && sel.kind !== 'audio') return;
  if (isLocked(store.draft, sel.kind) || !findItem(store.draft, sel)) return;
  const v = Math.min(VOLUME_MAX, Math.max(0, volume));
  store.commit(
    'edit',
    (d) => {
      const clip = findItem(d, sel) as Clip | null;
      if (clip) clip.volume = v;
    },
    key,
  );
}

export type TrackSwitch = 'lock' | 'eye' | 'mute' | 'solo';

const SWITCH_FIELDS = {
  lock: 'trackLock',
  eye: 'trackHide',
  mute: 'trackMute',
  solo: 'trackSolo',
} as const;

/** Flips one track switch. Locking the selected item's track drops the selection. */
export function toggleTrackSwitch(
  store: DraftStore,
  selection: SelectionState,
  which: TrackSwitch,
  kind: TrackKind,
): void {
  const field = SWITCH_FIELDS[which];
  const record = store.draft[field] as unknown as Record<string, boolean>;
  // Not every track has every switch (no hiding sound, no muting titles).
  if (!(kind in record)) return;
  store.commit('edit', (d) => {
    const switches = d[field] as unknown as Record<string, boolean>;
    switches[kind] = !switches[kind];
  });
  if (which === 'lock' && isLocked(store.draft, kind) && selection.current?.kind === kind) selection.clear();
}
