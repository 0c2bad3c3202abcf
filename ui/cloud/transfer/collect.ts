// Which files of a draft travel with an upload, and the copy of the draft the cloud receives.
import { fileExt, joinPath } from '../../model';
import type { Draft, Material } from '../../model';

/** The extensions the cloud store takes ("wave" is a waveform file). */
export const ACCEPTED_EXTS: ReadonlySet<string> = new Set([
  'mp3',
  'm4a',
  'aac',
  'wav',
  'flac',
  'mp4',
  'mov',
  'png',
  'jpg',
  'jpeg',
  'webp',
  'srt',
  'wave',
]);

/** Materials looked at ahead of the one being checked: hashing overlaps the host's round trips. */
export const LOOK_AHEAD = 4;

export interface CollectedFile {
  md5: string;
  ext: string;
  size: number;
  path: string;
  label: string;
}

/** Cloud file name → the local file; equal content under one extension is one entry. */
export type Collected = Map<string, CollectedFile>;

export const cloudName = (md5: string, ext: string): string => `${md5}.${ext}`;

export const waveformPath = (dir: string, materialId: string): string => joinPath(dir, 'waveform', `${materialId}.bin`);

export interface FileStat {
  exists: boolean;
  size: number;
  mtime: number;
}

/** What collecting needs from the disk. */
export interface CollectIo {
  /** One look per path, in order, in one trip to the host. */
  stats(paths: string[]): Promise<FileStat[]>;
  /** The MD5 of the file, whose `stat` was just taken. */
  md5(path: string, stat: FileStat): Promise<string>;
  step(text: string): void;
}

export const missingMaterial = (name: string): string =>
  `素材文件找不到：${name}（在素材区点「关联」选本机文件后再上传）`;
export const refusedExt = (ext: string, name: string): string => `云空间不收 .${ext} 文件：${name}`;

// A material file whose extension says "waveform" would be taken for one on the way down.
const uploadable = (ext: string): boolean => ACCEPTED_EXTS.has(ext) && ext !== 'wave';

interface Hashed {
  stat: FileStat;
  md5: string;
}

/** What the disk says about one material: its file and, for audio, its waveform. */
interface Probe {
  file: Hashed | null;
  wave: Hashed | null;
}

/** The disk as it was looked at once, before any file was read. */
type Looks = Map<string, FileStat>;

/** Every file collecting may read: one look at all of them costs one trip instead of one each. */
function pathsToLook(draft: Draft, dir: string): string[] {
  const paths: string[] = [];
  for (const m of draft.materials) {
    if (m.path) paths.push(m.path);
    if (m.kind === 'audio') paths.push(waveformPath(dir, m.id));
  }
  if (draft.cover?.source === 'image' && draft.cover.path) paths.push(draft.cover.path);
  if (draft.cover) paths.push(joinPath(dir, 'cover.png'));
  return paths;
}

async function lookAll(io: CollectIo, draft: Draft, dir: string): Promise<Looks> {
  const paths = pathsToLook(draft, dir);
  const stats = paths.length ? await io.stats(paths) : [];
  return new Map(paths.map((p, i) => [p, stats[i]!]));
}

async function hashed(io: CollectIo, looks: Looks, path: string, wanted: boolean): Promise<Hashed | null> {
  const stat = path ? looks.get(path) : undefined;
  if (!stat?.exists) return null;
  if (!wanted) return { stat, md5: '' };
  // The memo holds the look against what it remembered; a file read afresh is looked at again
  // after the read, so one that changed since the look is not remembered.
  return { stat, md5: await io.md5(path, stat) };
}

async function probe(io: CollectIo, looks: Looks, dir: string, m: Material): Promise<Probe> {
  // Videos stay on this machine; their MD5 only lets a receiver relink its own copy.
  const wanted = m.kind === 'video' ? !m.md5 : uploadable(fileExt(m.path));
  const file = await hashed(io, looks, m.path, wanted);
  if (m.kind !== 'audio' || !file?.md5) return { file, wave: null };
  const wave = await hashed(io, looks, waveformPath(dir, m.id), true).catch(() => null);
  return { file, wave: wave && wave.stat.size > 0 ? wave : null };
}

function add(out: Collected, h: Hashed, path: string, ext: string, label: string): string {
  const name = cloudName(h.md5, ext);
  if (!out.has(name)) out.set(name, { md5: h.md5, ext, size: h.stat.size, path, label });
  return h.md5;
}

function apply(out: Collected, dir: string, m: Material, p: Probe): void {
  if (m.kind === 'video') {
    if (p.file?.md5) m.md5 = p.file.md5;
    return;
  }
  if (!p.file) throw new Error(missingMaterial(m.name));
  const ext = fileExt(m.path);
  if (!uploadable(ext)) throw new Error(refusedExt(ext, m.name));
  m.md5 = add(out, p.file, m.path, ext, m.name);
  if (p.wave) m.waveMd5 = add(out, p.wave, waveformPath(dir, m.id), 'wave', `${m.name} 的波形`);
  else delete m.waveMd5;
}

/**
 * Hashes every file that travels, storing the MD5 fields on the draft in place, and answers the
 * files with the MD5 of `cover.png` (null when there is none). Materials are checked in order, so
 * the first one at fault is the one reported, while the next few are already being read.
 */
export async function collectFiles(
  draft: Draft,
  dir: string,
  io: CollectIo,
): Promise<{ files: Collected; coverPng: string | null }> {
  const files: Collected = new Map();
  const looks = await lookAll(io, draft, dir);
  const materials = [...draft.materials];
  const probes: Array<Promise<Probe>> = [];
  const launch = (i: number) => {
    if (i < materials.length && !probes[i]) {
      probes[i] = probe(io, looks, dir, materials[i]!);
      probes[i]!.catch(() => undefined);
    }
  };
  for (const [i, m] of materials.entries()) {
    io.step(`正在核对素材（${i + 1}/${materials.length}）…`);
    for (let k = i; k <= i + LOOK_AHEAD; k++) launch(k);
    apply(files, dir, m, await probes[i]!);
  }
  const cover = draft.cover;
  if (cover?.source === 'image' && cover.path) {
    const ext = fileExt(cover.path);
    const h = await hashed(io, looks, cover.path, true);
    if (h) cover.md5 = uploadable(ext) ? add(files, h, cover.path, ext, '封面图片') : h.md5;
  }
  let coverPng: string | null = null;
  const png = joinPath(dir, 'cover.png');
  const h = cover ? await hashed(io, looks, png, true) : null;
  if (h) coverPng = add(files, h, png, 'png', '封面');
  return { files, coverPng };
}

/** The draft as the cloud keeps it: no local paths, and the MD5 of the rendered cover. */
export function uploadCopy(draft: Draft, coverPng: string | null): Draft {
  const copy = structuredClone(draft);
  for (const m of copy.materials) m.path = '';
  if (copy.cover?.source === 'image') copy.cover.path = '';
  if (coverPng) copy.coverPng = coverPng;
  else delete copy.coverPng;
  return copy;
}
