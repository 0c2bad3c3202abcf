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

/** What collecting needs from the disk. */
export interface CollectIo {
  /** Size of the file, or null when there is no such file. */
  size(path: string): Promise<number | null>;
  md5(path: string): Promise<string>;
  step(text: string): void;
}

export const missingMaterial = (name: string): string =>
  `素材文件找不到：${name}（在素材区点「关联」选本机文件后再上传）`;
export const refusedExt = (ext: string, name: string): string => `云空间不收 .${ext} 文件：${name}`;

async function addFile(out: Collected, io: CollectIo, path: string, ext: string, label: string): Promise<string> {
  const size = await io.size(path);
  if (size === null) throw new Error(missingMaterial(label));
  const md5 = await io.md5(path);
  const name = cloudName(md5, ext);
  if (!out.has(name)) out.set(name, { md5, ext, size, path, label });
  return md5;
}

async function collectMaterial(out: Collected, io: CollectIo, dir: string, m: Material): Promise<void> {
  if (m.kind === 'video') {
    // Videos stay on this machine; their MD5 lets a receiver relink its own copy.
    if (!m.md5 && m.path && (await io.size(m.path)) !== null) m.md5 = await io.md5(m.path);
    return;
  }
  if (!m.path || (await io.size(m.path)) === null) throw new Error(missingMaterial(m.name));
  const ext = fileExt(m.path);
  if (!ACCEPTED_EXTS.has(ext) || ext === 'wave') throw new Error(refusedExt(ext, m.name));
  m.md5 = await addFile(out, io, m.path, ext, m.name);
  const wave = waveformPath(dir, m.id);
  if (m.kind === 'audio' && ((await io.size(wave)) ?? 0) > 0) {
    m.waveMd5 = await addFile(out, io, wave, 'wave', `${m.name} 的波形`);
  } else {
    delete m.waveMd5;
  }
}

/**
 * Hashes every file that travels, storing the MD5 fields on the draft in place, and answers the
 * files with the MD5 of `cover.png` (null when there is none).
 */
export async function collectFiles(
  draft: Draft,
  dir: string,
  io: CollectIo,
): Promise<{ files: Collected; coverPng: string | null }> {
  const files: Collected = new Map();
  const materials = [...draft.materials];
  for (const [i, m] of materials.entries()) {
    io.step(`正在核对素材（${i + 1}/${materials.length}）…`);
    await collectMaterial(files, io, dir, m);
  }
  const cover = draft.cover;
  if (cover?.source === 'image' && cover.path && (await io.size(cover.path)) !== null) {
    const ext = fileExt(cover.path);
    if (ACCEPTED_EXTS.has(ext) && ext !== 'wave') cover.md5 = await addFile(files, io, cover.path, ext, '封面图片');
    else cover.md5 = await io.md5(cover.path);
  }
  let coverPng: string | null = null;
  const png = joinPath(dir, 'cover.png');
  if (cover && (await io.size(png)) !== null) coverPng = await addFile(files, io, png, 'png', '封面');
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
