// What one tile of the materials panel shows, as plain data: the panel draws it.
import { formatClock, formatSize } from '../model';
import type { Draft, Material, MaterialKind } from '../model';
import { NO_LOCAL_FILE, isMaterialUsed } from './rules';

export type TileButton = 'add' | 'relink' | 'remove';
export type TileBadge = 'missing' | 'used' | null;

export interface TileModel {
  id: string;
  /** The picture's path when the thumbnail is the picture itself. */
  picture: string | null;
  symbol: string;
  badge: TileBadge;
  /** Bottom right of the thumbnail; empty for pictures and subtitles. */
  duration: string;
  buttons: TileButton[];
  name: string;
  size: string;
  tooltip: string;
  draggable: boolean;
}

const SYMBOLS: Readonly<Record<MaterialKind, string>> = Object.freeze({ audio: '♪', video: '▶', image: '▣', srt: '≡' });

export const BADGE_TEXT = Object.freeze({ missing: '丢失', used: '已添加' });

export const BUTTONS: Readonly<Record<TileButton, { text: string; title: string }>> = Object.freeze({
  add: { text: '＋', title: '添加到时间线' },
  relink: { text: '关联', title: '选本机上的这个文件（如从网盘下载的讲课录像）' },
  remove: { text: '×', title: '从素材区移除' },
});

export function tileModel(material: Material, draft: Draft, missing: ReadonlySet<string>): TileModel {
  const isMissing = missing.has(material.id);
  const used = isMaterialUsed(draft, material.id);
  const buttons: TileButton[] = [];
  if (material.kind !== 'srt' && !isMissing) buttons.push('add');
  if (isMissing) buttons.push('relink');
  if (!used) buttons.push('remove');
  const timed = material.kind === 'audio' || material.kind === 'video';
  return {
    id: material.id,
    picture: material.kind === 'image' && !isMissing && material.path !== '' ? material.path : null,
    symbol: SYMBOLS[material.kind] ?? '',
    badge: isMissing ? 'missing' : used ? 'used' : null,
    duration: timed ? formatClock(material.duration) : '',
    buttons,
    name: material.name,
    size: formatSize(material.size),
    tooltip: material.path === '' ? NO_LOCAL_FILE : material.path,
    draggable: material.kind !== 'srt',
  };
}
