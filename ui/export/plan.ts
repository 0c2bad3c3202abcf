// The export plan: the draft read once and flattened into what the output holds. Track switches,
// clip volumes and mutes, frame geometry and bit rates are resolved here, so the command builders
// that follow never look at the draft again.
import {
  clipEnd,
  clipRect,
  draftDuration,
  frameSize,
  isTrackSilenced,
  type Cue,
  type Draft,
  type ExportSettings,
  type Material,
  type Rect,
  type TextStyle,
} from '../model';

export type ColorMatrix = 'bt709' | 'bt601' | 'smpte240m' | 'bt2020';

export interface VisualEntry {
  kind: 'video' | 'image';
  path: string;
  start: number;
  in: number;
  duration: number;
  rect: Rect;
  inMatrix?: ColorMatrix;
}

export interface SoundEntry {
  path: string;
  start: number;
  in: number;
  duration: number;
  volume: number;
  /** Index of the visual entry whose input already carries this sound. */
  fromVideo?: number;
}

export interface TextEntry {
  text: string;
  style: TextStyle;
  start: number;
  end: number;
}

export interface ExportPlan {
  visuals: VisualEntry[];
  audios: SoundEntry[];
  texts: TextEntry[];
  cues: Cue[];
  subStyle: TextStyle;
  duration: number;
  width: number;
  height: number;
  fps: number;
  videoKbps: number;
  codec: 'h264' | 'hevc';
  hw: boolean;
  audioKbps: number;
  audioRate: number;
  out: string;
  intro?: { path: string; seconds: number };
}

const KBPS_BY_RES: Readonly<Record<number, number>> = { 480: 1500, 720: 3000, 1080: 6000, 1440: 12000, 2160: 24000 };
const KBPS_FACTOR: Readonly<Record<string, number>> = { lower: 0.5, higher: 2 };

/** The video bit rate the export settings ask for, in kbit/s. */
export function videoKbpsFor(settings: Pick<ExportSettings, 'bitrate' | 'videoKbps' | 'res' | 'fps'>): number {
  if (settings.bitrate === 'custom') return settings.videoKbps;
  let base = KBPS_BY_RES[settings.res] ?? 3000;
  if (settings.fps >= 50) base *= 1.5;
  return Math.round(base * (KBPS_FACTOR[settings.bitrate] ?? 1));
}

/** The matrix a video's decoded pixels are read in on their way to BT.709; none for other kinds. */
export function colorMatrixFor(material: Pick<Material, 'kind' | 'colorSpace' | 'height'>): ColorMatrix | undefined {
  if (material.kind !== 'video') return undefined;
  const cs = material.colorSpace ?? '';
  if (cs === 'bt709') return 'bt709';
  if (cs === 'bt470bg' || cs === 'smpte170m') return 'bt601';
  if (cs === 'smpte240m') return 'smpte240m';
  if (cs.startsWith('bt2020')) return 'bt2020';
  return (material.height ?? 0) >= 720 ? 'bt709' : 'bt601';
}

const hasInk = (text: string): boolean => /\S/.test(text);

function planVisualTrack(draft: Draft, W: number, H: number, plan: Pick<ExportPlan, 'visuals' | 'audios'>): void {
  const byId = new Map(draft.materials.map((m) => [m.id, m]));
  const silenced = isTrackSilenced(draft, 'visual');
  for (const clip of draft.visual) {
    const material = byId.get(clip.materialId);
    if (!material) continue;
    let index: number | undefined;
    if (!draft.trackHide.visual) {
      index = plan.visuals.length;
      const entry: VisualEntry = {
        kind: material.kind === 'video' ? 'video' : 'image',
        path: material.path,
        start: clip.start,
        in: clip.in,
        duration: clip.duration,
        rect: clipRect(material, clip, W, H),
      };
      const matrix = colorMatrixFor(material);
      if (matrix) entry.inMatrix = matrix;
      plan.visuals.push(entry);
    }
    if (material.kind === 'video' && material.hasAudio && !clip.muted && !silenced && clip.volume > 0) {
      const sound: SoundEntry = soundOf(material, clip);
      if (index !== undefined) sound.fromVideo = index;
      plan.audios.push(sound);
    }
  }
}

function soundOf(material: Material, clip: Draft['audio'][number]): SoundEntry {
  return { path: material.path, start: clip.start, in: clip.in, duration: clip.duration, volume: clip.volume };
}

function planAudioTrack(draft: Draft, audios: SoundEntry[]): void {
  if (isTrackSilenced(draft, 'audio')) return;
  const byId = new Map(draft.materials.map((m) => [m.id, m]));
  for (const clip of draft.audio) {
    const material = byId.get(clip.materialId);
    if (material && !clip.muted && clip.volume > 0) audios.push(soundOf(material, clip));
  }
}

/** What an export of `draft` into `out` contains. Shares the draft's cue and style records. */
export function planExport(draft: Draft, out: string): ExportPlan {
  const settings = draft.export;
  const { W, H } = frameSize(draft.ratio, settings.res);
  const plan: ExportPlan = {
    visuals: [],
    audios: [],
    texts: draft.trackHide.text
      ? []
      : draft.texts
          .filter((t) => hasInk(t.text))
          .map((t) => ({ text: t.text, style: t.style, start: t.start, end: clipEnd(t) })),
    cues: draft.trackHide.cue ? [] : draft.cues.filter((c) => hasInk(c.text)),
    subStyle: draft.subtitleStyle,
    duration: draftDuration(draft),
    width: W,
    height: H,
    fps: settings.fps,
    videoKbps: videoKbpsFor(settings),
    codec: settings.codec ?? 'h264',
    hw: settings.hwEncode ?? false,
    audioKbps: settings.audioKbps,
    audioRate: settings.audioRate,
    out,
  };
  planVisualTrack(draft, W, H, plan);
  planAudioTrack(draft, plan.audios);
  return plan;
}
