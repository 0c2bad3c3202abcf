// Creating, repairing and serialising draft records.
import {
  DEFAULT_RATIO,
  DEFAULT_TRACK_HIDE,
  DEFAULT_TRACK_LOCK,
  DEFAULT_TRACK_MUTE,
  DEFAULT_TRACK_SOLO,
  UNNAMED_DRAFT,
  defaultExport,
  defaultSubtitleStyle,
} from './defaults';
import { newId } from './ids';
import type { Cue, Draft } from './types';

export function newDraft(name: string): Draft {
  const now = Date.now();
  return {
    schema: 1,
    id: newId(),
    name,
    createdAt: now,
    updatedAt: now,
    ratio: DEFAULT_RATIO,
    materials: [],
    visual: [],
    audio: [],
    texts: [],
    cues: [],
    subtitleStyle: defaultSubtitleStyle(),
    trackMute: { ...DEFAULT_TRACK_MUTE },
    trackLock: { ...DEFAULT_TRACK_LOCK },
    trackHide: { ...DEFAULT_TRACK_HIDE },
    trackSolo: { ...DEFAULT_TRACK_SOLO },
    coverIntro: true,
    export: defaultExport(),
  };
}

type Json = Record<string, unknown>;

function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function overlay<T extends object>(defaults: T, stored: unknown): T {
  return isRecord(stored) ? { ...defaults, ...stored } : defaults;
}

/**
 * Fills in whatever a stored record lacks. Stored values win, unknown fields are kept (after the
 * known ones, in their stored order), and the input is left untouched.
 */
export function normalizeDraft(stored: unknown): Draft {
  const src = isRecord(stored) ? stored : {};
  const name = typeof src.name === 'string' ? src.name : UNNAMED_DRAFT;
  const fresh = newDraft(name);
  const draft: Draft = { ...fresh, ...src, name } as Draft;
  draft.subtitleStyle = overlay(fresh.subtitleStyle, src.subtitleStyle);
  draft.export = overlay(fresh.export, src.export);
  draft.trackMute = overlay(fresh.trackMute, src.trackMute);
  draft.trackLock = overlay(fresh.trackLock, src.trackLock);
  draft.trackHide = overlay(fresh.trackHide, src.trackHide);
  draft.trackSolo = overlay(fresh.trackSolo, src.trackSolo);
  draft.cues = Array.isArray(src.cues) ? src.cues.map(withId) : [];
  return draft;
}

// A cue without an id gets one in the place a new cue has it: first.
function withId(cue: unknown): Cue {
  if (!isRecord(cue)) return cue as Cue;
  const id = cue.id;
  if (typeof id === 'string' && id !== '') return { ...cue } as unknown as Cue;
  return ('id' in cue ? { ...cue, id: newId() } : { id: newId(), ...cue }) as unknown as Cue;
}

/** The text of `draft.json`: compact, fields in record order, doubles in round-trip form. */
export function draftJson(draft: Draft): string {
  return JSON.stringify(draft);
}
