// What lies under a canvas point: an item's edge or body, a volume line, a head switch or the
// cover box. Pure functions of the layout and the draft.
import type { Draft, Material, VisualClip } from '../model';
import type { Edge, TrackSwitch } from '../editor/timeline-ops';
import { VOLUME_LINE_PX } from '../editor/timeline-ops';
import { isLocked, itemSpan, trackItems } from '../editor/tracks';
import type { Selection, TrackItem, TrackKind } from '../editor/tracks';
import { HEAD_BUTTONS_W, headerWidth, rowAt, timeAtX } from './geometry';
import type { Lanes, Row, Viewport } from './geometry';

/** Edge grab distances: mouse and pen, touch, and none at all on tablets. */
export const EDGE_PX_MOUSE = 6;
export const EDGE_PX_TOUCH = 14;
export const EDGE_PX_NONE = -1;
export const VOLUME_HIT_PX = 3;

/** The part of the view a hit test reads. */
export interface Scene {
  vp: Viewport;
  rows: readonly Row[];
  lanes: Lanes;
  draft: Draft;
}

export interface ItemHit {
  sel: Selection;
  /** Null for a body hit. */
  edge: Edge | null;
  start: number;
  end: number;
}

/** The items a row shows, in the order the hit test tries them. */
export function rowItems(scene: Scene, row: Row): TrackItem[] {
  const items = trackItems(scene.draft, row.kind);
  return row.kind === 'text' ? items.filter((t) => scene.lanes.byId.get(t.id) === row.lane) : items;
}

/**
 * Edges before bodies, also a neighbour's: at a shared boundary the left clip's end wins because
 * it comes first. Items narrower than three grab distances offer no edges at all.
 */
export function itemHit(scene: Scene, x: number, y: number, edgePx: number): ItemHit | null {
  const row = rowAt(scene.rows, y);
  if (!row || x < headerWidth(scene.vp) || isLocked(scene.draft, row.kind)) return null;
  const t = timeAtX(scene.vp, x);
  const e = edgePx / scene.vp.pxPerSec;
  const items = rowItems(scene, row);
  const hit = (item: TrackItem, edge: Edge | null): ItemHit => ({
    sel: { kind: row.kind, id: item.id },
    edge,
    ...itemSpan(item),
  });
  for (const item of items) {
    const { start, end } = itemSpan(item);
    if ((end - start) * scene.vp.pxPerSec <= 3 * edgePx) continue;
    if (Math.abs(t - start) <= e) return hit(item, 'start');
    if (Math.abs(t - end) <= e) return hit(item, 'end');
  }
  const body = items.find((item) => {
    const { start, end } = itemSpan(item);
    return start <= t && t < end;
  });
  return body ? hit(body, null) : null;
}

/** Sound clips and visual clips of videos with sound carry a volume line. */
export function hasVolumeLine(kind: TrackKind, material: Material | undefined): boolean {
  if (kind === 'audio') return true;
  return kind === 'visual' && material?.kind === 'video' && material.hasAudio === true;
}

export function volumeLineY(row: Row, volume: number): number {
  return row.y + row.h - VOLUME_LINE_PX * volume;
}

export interface VolumeHit {
  sel: Selection;
  /** The row's bottom, which the drag measures from. */
  bottom: number;
}

export function volumeHit(scene: Scene, x: number, y: number, edgePx: number): VolumeHit | null {
  if (scene.vp.tablet) return null;
  const row = scene.rows.find(
    (r) => (r.kind === 'visual' || r.kind === 'audio') && y >= r.y - VOLUME_HIT_PX && y < r.y + r.h + VOLUME_HIT_PX,
  );
  if (!row || x < headerWidth(scene.vp) || isLocked(scene.draft, row.kind)) return null;
  const t = timeAtX(scene.vp, x);
  const e = Math.max(0, edgePx) / scene.vp.pxPerSec;
  const clips = row.kind === 'audio' ? scene.draft.audio : scene.draft.visual;
  const clip = clips.find((c) => {
    if (!(c.start + e < t && t < c.start + c.duration - e)) return false;
    const material = scene.draft.materials.find((m) => m.id === c.materialId);
    return hasVolumeLine(row.kind, material);
  });
  if (!clip || Math.abs(y - volumeLineY(row, clip.volume)) > VOLUME_HIT_PX) return null;
  return { sel: { kind: row.kind, id: (clip as VisualClip).id }, bottom: row.y + row.h };
}

export const SWITCH_X: Readonly<Record<TrackSwitch, number>> = { lock: 38, eye: 62, mute: 86, solo: 110 };
export const SWITCH_HIT_PX = 11;
export const COVER_BOX = { x: 128, size: 38, hitLeft: 126, hitRight: 168 } as const;

/** The switches each track's head offers, left to right. */
export const TRACK_SWITCHES: Readonly<Record<TrackKind, readonly TrackSwitch[]>> = {
  text: ['lock', 'eye'],
  cue: ['lock', 'eye'],
  visual: ['lock', 'eye', 'mute', 'solo'],
  audio: ['lock', 'mute', 'solo'],
};

export type HeadHit =
  | { kind: TrackKind; part: 'cover' }
  | { kind: TrackKind; part: 'switch'; which: TrackSwitch }
  | { kind: TrackKind; part: 'head' };

export function headHit(scene: Scene, x: number, y: number): HeadHit | null {
  if (scene.vp.tablet || x < 0 || x >= headerWidth(scene.vp)) return null;
  const row = rowAt(scene.rows, y);
  if (!row) return null;
  if (x > HEAD_BUTTONS_W) {
    const onCover = row.kind === 'visual' && x >= COVER_BOX.hitLeft && x <= COVER_BOX.hitRight;
    return onCover ? { kind: row.kind, part: 'cover' } : { kind: row.kind, part: 'head' };
  }
  const which = TRACK_SWITCHES[row.kind].find((s) => Math.abs(x - SWITCH_X[s]) <= SWITCH_HIT_PX);
  return which ? { kind: row.kind, part: 'switch', which } : { kind: row.kind, part: 'head' };
}

export const TIP_VOLUME = '上下拖动调音量';
export const TIP_COVER = '封面（点一下设置）';

const SWITCH_TIPS: Readonly<Record<TrackSwitch, [off: string, on: string]>> = {
  lock: ['锁定轨道（锁住后片段不能选中和修改）', '解锁轨道'],
  eye: ['隐藏轨道（预览和导出都不显示）', '显示轨道'],
  mute: ['整条轨道静音', '取消静音'],
  solo: ['单独播放：只听这条轨道', '取消单独播放'],
};

const SWITCH_FIELDS = { lock: 'trackLock', eye: 'trackHide', mute: 'trackMute', solo: 'trackSolo' } as const;

export function switchOn(draft: Draft, which: TrackSwitch, kind: TrackKind): boolean {
  return (draft[SWITCH_FIELDS[which]] as unknown as Record<string, boolean>)[kind] === true;
}

export interface Hover {
  cursor: string;
  title: string;
}

/** The cursor and the canvas tooltip for a pointer resting at (x, y) with no button pressed. */
export function hoverAt(
  scene: Scene,
  x: number,
  y: number,
  edgePx: number,
  trackNames: Readonly<Record<TrackKind, string>>,
): Hover {
  const head = headHit(scene, x, y);
  if (head?.part === 'cover') return { cursor: 'pointer', title: TIP_COVER };
  if (head?.part === 'switch') {
    const tips = SWITCH_TIPS[head.which];
    return { cursor: 'pointer', title: switchOn(scene.draft, head.which, head.kind) ? tips[1] : tips[0] };
  }
  if (head) return { cursor: 'default', title: trackNames[head.kind] };
  if (volumeHit(scene, x, y, edgePx)) return { cursor: 'ns-resize', title: TIP_VOLUME };
  const item = itemHit(scene, x, y, edgePx);
  if (item) return { cursor: item.edge ? 'ew-resize' : 'grab', title: '' };
  return { cursor: 'default', title: '' };
}
