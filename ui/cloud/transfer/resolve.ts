// Which cloud files a downloaded draft needs, and where each lands.
import type { Draft } from '../../model';

export interface MediaItem {
  name: string;
  size: number;
  url: string;
}

// Names become local file names: anything but an MD5, a dot and a plain extension is refused.
const SAFE_NAME = /^[0-9a-f]{32}\.[a-z0-9]{1,8}$/;
const MD5 = /^[0-9a-f]{32}$/;

/** The first media name holding `md5`: a waveform exactly when `wave`. */
export function resolveName(names: readonly string[], md5: string, wave: boolean): string | undefined {
  if (!MD5.test(md5)) return undefined;
  return names.find((n) => SAFE_NAME.test(n) && n.startsWith(`${md5}.`) && n.endsWith('.wave') === wave);
}

export const noMd5 = (name: string): string => `工程文件里的素材没有 md5：${name}`;
export const missingInCloud = (label: string): string => `云端缺少文件：${label}`;

export interface Resolved {
  /** Material id → its file's cloud name. */
  material: Map<string, string>;
  /** Material id → its waveform's cloud name. */
  wave: Map<string, string>;
  coverImage?: string;
  coverPng?: string;
  /** Cloud name → label, every distinct file once, in the order first needed. */
  needed: Map<string, string>;
}

/** Resolves every file the cloud draft names; throws the message of the first that cannot be. */
export function resolveDraftFiles(draft: Draft, media: readonly MediaItem[]): Resolved {
  const names = media.map((m) => m.name);
  const out: Resolved = { material: new Map(), wave: new Map(), needed: new Map() };
  const need = (md5: unknown, wave: boolean, label: string): string => {
    const name = typeof md5 === 'string' ? resolveName(names, md5, wave) : undefined;
    if (!name) throw new Error(missingInCloud(label));
    if (!out.needed.has(name)) out.needed.set(name, label);
    return name;
  };
  for (const m of draft.materials) {
    if (m.kind === 'video') continue;
    if (!m.md5) throw new Error(noMd5(m.name));
    out.material.set(m.id, need(m.md5, false, m.name));
    if (m.waveMd5) out.wave.set(m.id, need(m.waveMd5, true, `${m.name} 的波形`));
  }
  if (draft.cover?.source === 'image' && draft.cover.md5) out.coverImage = need(draft.cover.md5, false, '封面图片');
  if (draft.coverPng) out.coverPng = need(draft.coverPng, false, '封面');
  return out;
}
