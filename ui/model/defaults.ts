// Defaults of a new draft. The records are frozen; callers get fresh copies from the functions.
import type { Background, ExportSettings, TextStyle, TrackHide, TrackLock, TrackMute, TrackSolo } from './types';

export const UNNAMED_DRAFT = '未命名';
export const DEFAULT_RATIO = '16:9';

export const DEFAULT_SUBTITLE_STYLE: Readonly<TextStyle> = Object.freeze({
  fontFamily: 'KVLiuGongQuan',
  fontSizeRel: 52 / 720,
  color: '#AA4936',
  strokeColor: '#FFFFFF',
  strokeRel: 0.1,
  x: 0,
  y: -318 / 360,
  maxWidthRel: 0.82,
  lineSpacing: 0.02,
  letterSpacing: 0,
});

// The inspector's size 15 in its 78/7-pixels-per-step scale at 1080 lines.
export const DEFAULT_TEXT_STYLE: Readonly<TextStyle> = Object.freeze({
  ...DEFAULT_SUBTITLE_STYLE,
  fontFamily: 'PingFang SC',
  fontSizeRel: (15 * (78 / 7)) / 1080,
  color: '#FFFFFF',
  strokeOn: false,
  x: 0,
  y: 0,
});

export const BG_DEFAULTS: Readonly<Required<Background>> = Object.freeze({
  on: false,
  color: '#000000',
  opacity: 0.5,
  radius: 0.3,
  padX: 0.2,
  padY: 0.1,
  offX: 0.5,
  offY: 0.5,
});

export const DEFAULT_EXPORT: Readonly<ExportSettings> = Object.freeze({
  video: true,
  res: 720,
  format: 'mp4',
  fps: 30,
  bitrate: 'custom',
  videoKbps: 1000,
  codec: 'h264',
  hwEncode: false,
  audioKbps: 192,
  audioRate: 44100,
  audio: false,
  audioFormat: 'mp3',
  audioFileKbps: 192,
  audioFileRate: 44100,
  subtitles: true,
  subtitleFormat: 'srt',
});

export const DEFAULT_TRACK_MUTE: Readonly<TrackMute> = Object.freeze({ visual: false, audio: false });
export const DEFAULT_TRACK_LOCK: Readonly<TrackLock> = Object.freeze({
  text: false,
  cue: false,
  visual: false,
  audio: false,
});
export const DEFAULT_TRACK_HIDE: Readonly<TrackHide> = Object.freeze({
  text: false,
  cue: false,
  visual: false,
});
export const DEFAULT_TRACK_SOLO: Readonly<TrackSolo> = Object.freeze({ visual: false, audio: false });

export function defaultSubtitleStyle(): TextStyle {
  return { ...DEFAULT_SUBTITLE_STYLE };
}

export function defaultTextStyle(): TextStyle {
  return { ...DEFAULT_TEXT_STYLE };
}

export function defaultExport(): ExportSettings {
  return { ...DEFAULT_EXPORT };
}

/** A background record with every absent field taken from the defaults. */
export function backgroundOf(bg: Background | undefined): Required<Background> {
  return { ...BG_DEFAULTS, ...definedFields(bg ?? {}) };
}

function definedFields<T extends object>(record: T): Partial<T> {
  const out: Partial<T> = {};
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined && value !== null) (out as Record<string, unknown>)[key] = value;
  }
  return out;
}
