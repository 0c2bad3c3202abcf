// The draft record and its sub-records. Times are seconds (doubles), timestamps milliseconds,
// positions normalised to -1..1 with y growing upwards, colours "#RRGGBB".
// Stored records may carry fields named nowhere here; they are kept as they are.

export type MaterialKind = 'audio' | 'video' | 'image' | 'srt';

export interface Material {
  id: string;
  kind: MaterialKind;
  name: string;
  path: string;
  size: number;
  duration: number;
  width?: number;
  height?: number;
  hasAudio?: boolean;
  colorSpace?: string;
  md5?: string;
  waveMd5?: string;
}

export interface AudioClip {
  id: string;
  materialId: string;
  start: number;
  in: number;
  duration: number;
  volume: number;
  muted: boolean;
}

export interface VisualClip extends AudioClip {
  scale: number;
  x: number;
  y: number;
}

export interface TextClip {
  id: string;
  text: string;
  start: number;
  duration: number;
  style: TextStyle;
}

export interface Cue {
  id: string;
  start: number;
  end: number;
  text: string;
}

/** Anything with a place on the timeline. */
export interface Timed {
  start: number;
  duration: number;
}

export type Cover = { source: 'image'; path: string; md5?: string } | { source: 'frame'; time: number };

export type TextAlign = 'left' | 'center' | 'right';

/** Fields that are absent take the defaults of `BG_DEFAULTS` wherever the record is read. */
export interface Background {
  on?: boolean;
  color?: string;
  opacity?: number;
  radius?: number;
  padX?: number;
  padY?: number;
  offX?: number;
  offY?: number;
}

export interface Shadow {
  on: boolean;
  color: string;
  opacity: number;
  blur: number;
  distance: number;
  angle: number;
}

export interface TextStyle {
  fontFamily: string;
  fontSizeRel: number;
  color: string;
  strokeColor: string;
  strokeRel: number;
  x: number;
  y: number;
  maxWidthRel: number;
  lineSpacing: number;
  letterSpacing: number;
  scale?: number;
  strokeOn?: boolean;
  strokeOpacity?: number;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  align?: TextAlign;
  rotation?: number;
  bg?: Background;
  shadow?: Partial<Shadow>;
}

export interface ExportSettings {
  video: boolean;
  res: number;
  format: 'mp4' | 'mov';
  fps: number;
  bitrate: 'lower' | 'recommended' | 'higher' | 'custom';
  videoKbps: number;
  codec: 'h264' | 'hevc';
  hwEncode: boolean;
  audioKbps: number;
  audioRate: number;
  audio: boolean;
  audioFormat: 'mp3' | 'aac' | 'wav';
  audioFileKbps: number;
  audioFileRate: number;
  subtitles: boolean;
  subtitleFormat: 'srt' | 'txt';
  lastDir?: string;
}

export interface TrackMute {
  visual: boolean;
  audio: boolean;
}
export type TrackSolo = TrackMute;
export interface TrackLock {
  text: boolean;
  cue: boolean;
  visual: boolean;
  audio: boolean;
}
export interface TrackHide {
  text: boolean;
  cue: boolean;
  visual: boolean;
}

/** The sound-carrying tracks. */
export type SoundTrack = 'visual' | 'audio';

export interface Draft {
  schema: number;
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  ratio: string;
  materials: Material[];
  visual: VisualClip[];
  audio: AudioClip[];
  texts: TextClip[];
  cues: Cue[];
  subtitleStyle: TextStyle;
  trackMute: TrackMute;
  trackLock: TrackLock;
  trackHide: TrackHide;
  trackSolo: TrackSolo;
  coverIntro: boolean;
  export: ExportSettings;
  cover?: Cover;
  [field: string]: unknown;
}
