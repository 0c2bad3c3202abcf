// What a file is and what becomes of it: kinds by extension, the material taken from a probe
// report, the import's split and placing order, and the texts the user reads. Nothing here calls
// the host.
import { baseName, fileExt } from '../model';
import type { Draft, Material, MaterialKind } from '../model';
import type { FileFilter } from '../host/window';

type MediaKind = Exclude<MaterialKind, 'srt'>;

const KIND_BY_EXT: Readonly<Record<string, MediaKind>> = Object.freeze({
  mp3: 'audio',
  m4a: 'audio',
  wav: 'audio',
  aac: 'audio',
  flac: 'audio',
  mp4: 'video',
  mov: 'video',
  m4v: 'video',
  mkv: 'video',
  png: 'image',
  jpg: 'image',
  jpeg: 'image',
  webp: 'image',
});

/** The thirteen media extensions, in the order the import dialog offers them. */
export const MEDIA_EXTENSIONS: readonly string[] = Object.freeze(Object.keys(KIND_BY_EXT));

export const MSG_UNSUPPORTED = '不支持的文件：';
export const MSG_NO_FILE = '文件不存在：';
export const MSG_READING = '正在读取素材…';
export const MSG_CHECKING = '正在核对文件…';
export const MSG_RELINKED = '已关联：';
export const RELINK_TITLE = '关联素材';
export const IMPORT_FILTER_NAME = '素材';
export const ALL_FILES = '所有文件';
export const EMPTY_PANEL = '还没有素材。点「导入素材」，或者把文件拖进窗口。';
export const NO_LOCAL_FILE = '（本机没有这个文件）';
export const YES = '是';
export const NO = '否';

/** A media kind by extension, case-insensitively; null for anything else (srt included). */
export function mediaKind(path: string): MediaKind | null {
  return KIND_BY_EXT[fileExt(path)] ?? null;
}

export function importFilter(): FileFilter {
  return { name: IMPORT_FILTER_NAME, extensions: [...MEDIA_EXTENSIONS, 'srt', 'ttf', 'otf'] };
}

/** One filter named after the material for its own extension in both cases, then every file. */
export function relinkFilters(material: Material): FileFilter[] {
  const ext = fileExt(material.name) || fileExt(material.path);
  const own: FileFilter = { name: material.name, extensions: ext ? [ext, ext.toUpperCase()] : ['*'] };
  return [own, { name: ALL_FILES, extensions: ['*'] }];
}

export function importedMessage(count: number): string {
  return `导入了 ${count} 个素材`;
}

export function unsupportedMessage(paths: readonly string[]): string {
  return MSG_UNSUPPORTED + paths.map(baseName).join('、');
}

export function relinkQuestion(chosenPath: string, material: Material): string {
  return `「${baseName(chosenPath)}」和原来的「${material.name}」不是同一个文件（内容不一样）。还是要用它吗？`;
}

export interface ImportSplit {
  subtitles: string[];
  media: string[];
  other: string[];
}

export function splitImportPaths(paths: readonly string[]): ImportSplit {
  const split: ImportSplit = { subtitles: [], media: [], other: [] };
  for (const path of paths) {
    if (fileExt(path) === 'srt') split.subtitles.push(path);
    else if (mediaKind(path)) split.media.push(path);
    else split.other.push(path);
  }
  return split;
}

export function isMaterialUsed(draft: Draft, materialId: string): boolean {
  return draft.visual.some((c) => c.materialId === materialId) || draft.audio.some((c) => c.materialId === materialId);
}

export function carriesSound(material: Material): boolean {
  return material.kind === 'audio' || (material.kind === 'video' && material.hasAudio === true);
}

const PLACING_ORDER: readonly MaterialKind[] = ['audio', 'video', 'image'];

/**
 * The imported materials still off the timeline, sound first: a picture placed afterwards then
 * stretches to the end of the new sound, and a recording starts with its own sound muted.
 */
export function materialsToPlace(draft: Draft, added: readonly Material[]): Material[] {
  const seen = new Set<string>();
  const fresh = added.filter((m) => {
    if (seen.has(m.id) || isMaterialUsed(draft, m.id)) return false;
    seen.add(m.id);
    return true;
  });
  return PLACING_ORDER.flatMap((kind) => fresh.filter((m) => m.kind === kind));
}

// ffprobe's report, as far as it is read. Numbers may arrive as JSON numbers or decimal texts.
interface ProbeStream {
  codec_type?: string;
  width?: unknown;
  height?: unknown;
  duration?: unknown;
  color_space?: unknown;
  tags?: { rotate?: unknown };
  side_data_list?: { rotation?: unknown }[];
}

interface ProbeReport {
  streams?: ProbeStream[];
  format?: { duration?: unknown };
}

function num(value: unknown): number | null {
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  if (typeof value === 'string' && value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

function rotationOf(stream: ProbeStream): number {
  const tagged = num(stream.tags?.rotate);
  if (tagged !== null) return Math.abs(tagged);
  const side = (stream.side_data_list ?? []).find((entry) => num(entry?.rotation) !== null);
  return side ? Math.abs(num(side.rotation)!) : 0;
}

export interface ProbedFile {
  id: string;
  path: string;
  size: number;
  /** ffprobe's JSON text. */
  report: string;
}

/**
 * The material record a probe report describes, or null when the report holds nothing this
 * kind can be used by (no picture for video or image, no sound for audio, no length for
 * either): such a file would put an empty or zero-length clip on the timeline.
 */
export function materialFromProbe(file: ProbedFile): Material | null {
  const kind = mediaKind(file.path);
  if (!kind) return null;
  let report: ProbeReport;
  try {
    report = JSON.parse(file.report) as ProbeReport;
  } catch {
    return null;
  }
  const streams = Array.isArray(report?.streams) ? report.streams.filter((s) => s && typeof s === 'object') : [];
  const video = streams.find((s) => s.codec_type === 'video');
  const hasAudio = streams.some((s) => s.codec_type === 'audio');
  const material: Material = {
    id: file.id,
    kind,
    name: baseName(file.path),
    path: file.path,
    size: file.size,
    duration: 0,
  };
  if (kind !== 'image') material.duration = num(report?.format?.duration) ?? (video ? num(video.duration) : null) ?? 0;
  if (kind === 'audio') return hasAudio && material.duration > 0 ? material : null;
  if (!video) return null;
  const width = num(video.width) ?? 0;
  const height = num(video.height) ?? 0;
  if (width <= 0 || height <= 0) return null;
  const turned = rotationOf(video) % 180 === 90;
  material.width = turned ? height : width;
  material.height = turned ? width : height;
  if (kind === 'image') return material;
  if (material.duration <= 0) return null;
  material.hasAudio = hasAudio;
  if (typeof video.color_space === 'string' && video.color_space !== '' && video.color_space !== 'unknown') {
    material.colorSpace = video.color_space;
  }
  return material;
}
