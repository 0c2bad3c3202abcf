// Which chunks of which file sound when: the sound sources of a draft, the chunks a window of the
// timeline needs, and where a chunk's piece lands on the output clock. Nothing here touches the
// audio system, so every rule is checked with plain numbers.
import { clipEnd, isTrackSilenced } from '../model';
import type { AudioClip, Cue, Draft, SoundTrack } from '../model';
import { cueIndexAt, cueUpperBound } from '../model';

/** The sound engine's settings, in one place. Times in seconds unless the name says ms. */
export const AUDIO = {
  rate: 48000,
  chunk: 10,
  leadIn: 0.5,
  lookAhead: 4,
  periodMs: 250,
  cacheChunks: 30,
  preloadWithin: 0.5,
  preloadWaitMs: 2000,
  /** Past the preload wait, how long a start still waits for a first chunk with sound. */
  firstSoundWaitMs: 10000,
  startOffset: 0.03,
  resumeWaitMs: 800,
  late: 0.02,
  /**
   * Away from 1× each chunk is stretched on its own, so neighbours do not meet sample for sample:
   * they overlap by this much of output time at a join and cross-fade there instead.
   */
  joinFade: 0.02,
  /** Media seconds decoded past a stretched chunk's end, for its half of the cross-fade. */
  stretchTail: 0.1,
} as const;

export interface SoundSource {
  clipId: string;
  path: string;
  start: number;
  in: number;
  duration: number;
  gain: number;
}

function sourceOf(draft: Draft, clip: AudioClip, track: SoundTrack, path: string): SoundSource {
  const silent = isTrackSilenced(draft, track) || clip.muted;
  return {
    clipId: clip.id,
    path,
    start: clip.start,
    in: clip.in,
    duration: clip.duration,
    gain: silent ? 0 : clip.volume,
  };
}

/**
 * The sources cut at a stop time on the timeline, so the last pieces are scheduled to end there
 * on the output clock: a replay must not run on until the next frame notices the stop.
 */
export function untilStop(sources: readonly SoundSource[], stopAt: number): SoundSource[] {
  if (!Number.isFinite(stopAt)) return [...sources];
  return sources.map((s) => ({ ...s, duration: Math.max(0, Math.min(s.duration, stopAt - s.start)) }));
}

/** Audio clips first, then the visual clips whose material carries sound; missing materials make none. */
export function soundSources(draft: Draft): SoundSource[] {
  const byId = new Map(draft.materials.map((m) => [m.id, m]));
  const out: SoundSource[] = [];
  for (const clip of draft.audio) {
    const m = byId.get(clip.materialId);
    if (m) out.push(sourceOf(draft, clip, 'audio', m.path));
  }
  for (const clip of draft.visual) {
    const m = byId.get(clip.materialId);
    if (m?.hasAudio) out.push(sourceOf(draft, clip, 'visual', m.path));
  }
  return out;
}

/** What must restart the sound when it changes; gains are left out so a volume change does not. */
export function audioSignature(sources: readonly SoundSource[]): string {
  return sources.map((s) => [s.clipId, s.path, s.start, s.in, s.duration].join(':')).join('|');
}

/** The stretch of the file `decode_pcm` is asked for: from half a second early, so joins line up. */
export function decodeSpan(k: number): { start: number; duration: number; lead: number } {
  const start = Math.max(0, AUDIO.chunk * k - AUDIO.leadIn);
  const lead = AUDIO.chunk * k - start;
  return { start, duration: AUDIO.chunk + lead, lead };
}

/** The chunk that must be there before the sound can start at t, or null when the source is not due. */
export function preloadChunk(src: SoundSource, t: number): number | null {
  if (src.gain <= 0) return null;
  if (!(src.start <= t + AUDIO.preloadWithin && t < clipEnd(src))) return null;
  return Math.floor((src.in + Math.max(0, t - src.start)) / AUDIO.chunk);
}

export interface ChunkNeed {
  k: number;
  /** Media segment [r, i] of the chunk the clip uses; empty when r ≥ i. */
  r: number;
  i: number;
}

export interface Window {
  needs: ChunkNeed[];
  /** Chunk to have ready after the window, or null when the clip ends first. */
  prefetch: number | null;
}

/** The chunks a source needs for the timeline window [now, now + look-ahead]; null when it is silent there. */
export function windowChunks(src: SoundSource, now: number, lookAhead: number = AUDIO.lookAhead): Window | null {
  const a = Math.max(now, src.start);
  const b = Math.min(now + lookAhead, clipEnd(src));
  if (!(b > a)) return null;
  const ma = src.in + (a - src.start);
  const mb = src.in + (b - src.start);
  const C = AUDIO.chunk;
  const end = src.in + src.duration;
  const needs: ChunkNeed[] = [];
  for (let k = Math.floor(ma / C); C * k < mb; k++) {
    needs.push({ k, r: Math.max(C * k, src.in), i: Math.min(C * (k + 1), end) });
  }
  const next = Math.floor(mb / C) + 1;
  return { needs, prefetch: C * next < end ? next : null };
}

/** The start of a run of the engine: timeline time `baseT` sounds at output-clock time `baseCtx`. */
export interface Anchor {
  baseT: number;
  baseCtx: number;
  /** Timeline seconds per output second. */
  speed: number;
}

export interface Placement {
  /** Output-clock time the piece starts at. */
  when: number;
  /** Offset into the chunk's buffer, output seconds. */
  offset: number;
  /** Output seconds to play. */
  length: number;
  /** It began more than the late threshold after its time. */
  late: boolean;
}

/**
 * Where media segment [r, i] of chunk k (lead-in `lead`, seconds of its buffer) plays on the output clock
 * at `clock`: what lies before the run's start is dropped, and so is what is already past (a
 * piece is late when more than 20 ms of it had to go). Null when nothing remains to play.
 */
export function placeSegment(
  anchor: Anchor,
  src: SoundSource,
  k: number,
  r: number,
  i: number,
  lead: number,
  clock: number,
): Placement | null {
  const s = anchor.speed;
  let when = anchor.baseCtx + (src.start + (r - src.in) - anchor.baseT) / s;
  let offset = lead + (r - AUDIO.chunk * k) / s;
  let length = (i - r) / s;
  if (s !== 1) {
    const half = AUDIO.joinFade / 2;
    if (r === AUDIO.chunk * k && r > src.in) {
      when -= half;
      offset -= half;
      length += half;
    }
    if (i === AUDIO.chunk * (k + 1) && i < src.in + src.duration) length += half;
  }
  if (when < anchor.baseCtx) {
    const cut = anchor.baseCtx - when;
    when += cut;
    offset += cut;
    length -= cut;
  }
  if (length <= 0) return null;
  const d = clock - when;
  let late = false;
  if (d > 0) {
    if (d >= length) return null;
    late = d > AUDIO.late;
    when += d;
    offset += d;
    length -= d;
  }
  return { when, offset, length, late };
}

/** The engine's time: the start time until the first sound, then the output clock's progress. */
export function engineNow(anchor: Anchor | null, baseT: number, clock: number): number {
  if (!anchor) return baseT;
  return anchor.baseT + Math.max(0, clock - anchor.baseCtx) * anchor.speed;
}

/**
 * The cue ↑/↓ goes to from time t: the neighbour of the cue under the playhead, or, between cues,
 * the next one to start (↓) or the one before it (↑); kept within the list. -1 with no cues.
 */
export function stepCueTarget(cues: readonly Cue[], t: number, direction: -1 | 1): number {
  if (cues.length === 0) return -1;
  const n = cueIndexAt(cues, t);
  let target: number;
  if (n >= 0) target = n + direction;
  else {
    const next = cueUpperBound(cues, t);
    target = direction > 0 ? next : next - 1;
  }
  return Math.max(0, Math.min(cues.length - 1, target));
}
