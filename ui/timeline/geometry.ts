// The timeline's layout as plain data: time <-> x, rows and text lanes, ruler steps, item blocks,
// the scrollbar and the zoom rules. Nothing here draws or touches the page, so every rule is
// checked with tables of numbers.
import { clipEnd, formatClock } from '../model';
import type { TextClip } from '../model';
import type { TrackKind } from '../editor/tracks';

export const HEADER_W = 174;
export const HEAD_BUTTONS_W = 123;
export const RULER_H = 28;
export const SCROLLBAR_H = 12;
export const TEXT_ROW_H = 22;
export const TEXT_PITCH = 26;
export const CUE_ROW_H = 22;
export const CUE_ROW_H_TABLET = 56;
export const CUE_GAP = 4;
export const VISUAL_ROW_H = 74;
export const VISUAL_PITCH = 78;
export const AUDIO_ROW_H = 51;
export const MIN_TOP_GAP = 8;
export const MIN_ZOOM = 0.02;
export const MAX_ZOOM = 400;
export const START_ZOOM = 10;
export const PROOF_ZOOM = 80;
export const FIT_MARGIN = 24;
/** Short drafts never make the slider's lower end coarser than this. */
export const SLIDER_FLOOR = 100;
export const LANE_EPS = 1e-6;

/** What the layout depends on: the canvas size in CSS pixels and the zoom and scroll. */
export interface Viewport {
  width: number;
  height: number;
  pxPerSec: number;
  /** Timeline time at the lanes' left edge. */
  scroll: number;
  tablet: boolean;
}

export function headerWidth(vp: Pick<Viewport, 'tablet'>): number {
  return vp.tablet ? 0 : HEADER_W;
}

export function xOfTime(vp: Viewport, t: number): number {
  return headerWidth(vp) + (t - vp.scroll) * vp.pxPerSec;
}

export function timeAtX(vp: Viewport, x: number): number {
  return vp.scroll + (x - headerWidth(vp)) / vp.pxPerSec;
}

/** Visible time span. */
export function visibleSpan(vp: Viewport): number {
  return (vp.width - headerWidth(vp)) / vp.pxPerSec;
}

export interface Row {
  kind: TrackKind;
  y: number;
  h: number;
  /** Text rows only. */
  lane?: number;
}

export interface Lanes {
  byId: Map<string, number>;
  count: number;
}

/** Overlapping titles stack: each goes on the lowest lane that is free by its start. */
export function textLanes(texts: readonly TextClip[]): Lanes {
  const sorted = [...texts].sort((a, b) => a.start - b.start);
  const laneEnds: number[] = [];
  const byId = new Map<string, number>();
  for (const clip of sorted) {
    let lane = laneEnds.findIndex((end) => end <= clip.start + LANE_EPS);
    if (lane < 0) lane = laneEnds.push(0) - 1;
    laneEnds[lane] = clipEnd(clip);
    byId.set(clip.id, lane);
  }
  return { byId, count: laneEnds.length };
}

/** Rows from the top, centred between ruler and scrollbar; tablets show only cues and sound. */
export function layoutRows(height: number, laneCount: number, tablet: boolean): Row[] {
  const textRows = tablet ? 0 : Math.max(1, laneCount);
  const cueH = tablet ? CUE_ROW_H_TABLET : CUE_ROW_H;
  const block = textRows * TEXT_PITCH + cueH + CUE_GAP + (tablet ? 0 : VISUAL_PITCH) + AUDIO_ROW_H;
  const room = height - RULER_H - SCROLLBAR_H;
  let y = RULER_H + Math.max(MIN_TOP_GAP, Math.floor((room - block) / 2));
  const rows: Row[] = [];
  for (let lane = textRows - 1; lane >= 0; lane--) {
    rows.push({ kind: 'text', y, h: TEXT_ROW_H, lane });
    y += TEXT_PITCH;
  }
  rows.push({ kind: 'cue', y, h: cueH });
  y += cueH + CUE_GAP;
  if (!tablet) {
    rows.push({ kind: 'visual', y, h: VISUAL_ROW_H });
    y += VISUAL_PITCH;
  }
  rows.push({ kind: 'audio', y, h: AUDIO_ROW_H });
  return rows;
}

/** The row whose band holds y, or null. */
export function rowAt(rows: readonly Row[], y: number): Row | null {
  return rows.find((row) => y >= row.y && y < row.y + row.h) ?? null;
}

const MAJOR_STEPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];
export const MAJOR_MIN_PX = 150;

export interface RulerSteps {
  major: number;
  minor: number;
}

export function rulerSteps(pxPerSec: number): RulerSteps {
  const major = MAJOR_STEPS.find((d) => d * pxPerSec >= MAJOR_MIN_PX) ?? 3600;
  return { major, minor: major === 15 || major === 900 ? major / 5 : major / 10 };
}

/** A major tick's label: tenths below one second, hours once they are needed. */
export function rulerLabel(t: number, major: number): string {
  if (major < 1) return formatClock(t, true).slice(3, 10);
  if (major >= 3600 || t >= 3600) return formatClock(t);
  return formatClock(t).slice(3);
}

export interface Tick {
  x: number;
  major: boolean;
  label?: string;
}

/** Ticks right of the header, x snapped to device pixels. */
export function rulerTicks(vp: Viewport, dpr: number): Tick[] {
  const { major, minor } = rulerSteps(vp.pxPerSec);
  const head = headerWidth(vp);
  const first = Math.max(0, Math.floor(vp.scroll / minor));
  const last = Math.ceil(timeAtX(vp, vp.width) / minor);
  const perMajor = Math.round(major / minor);
  const ticks: Tick[] = [];
  for (let i = first; i <= last; i++) {
    const t = i * minor;
    const x = Math.round(xOfTime(vp, t) * dpr) / dpr;
    if (x < head || x > vp.width) continue;
    if (i % perMajor === 0) ticks.push({ x, major: true, label: rulerLabel(t, major) });
    else ticks.push({ x, major: false });
  }
  return ticks;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * The drawn block of an item on a row: clipped to the lanes, one pixel narrower so that touching
 * blocks keep a hairline gap. Null when nothing of it is on screen.
 */
export function itemBlock(vp: Viewport, row: Row, start: number, end: number): Rect | null {
  const left = Math.max(headerWidth(vp), xOfTime(vp, start));
  const right = Math.min(vp.width, xOfTime(vp, end));
  if (right <= left) return null;
  return { x: left, y: row.y, w: Math.max(0, right - left - 1), h: row.h };
}

export interface Scrollbar {
  /** Left of the bar (header + 4) and its length. */
  x: number;
  n: number;
  thumbX: number;
  thumbW: number;
  /** Content and visible spans, seconds. */
  content: number;
  visible: number;
}

export const SCROLL_THUMB_MIN = 30;

export function contentSpan(vp: Viewport, duration: number): number {
  return Math.max(duration, visibleSpan(vp));
}

export function scrollbar(vp: Viewport, duration: number): Scrollbar | null {
  const visible = visibleSpan(vp);
  if (vp.tablet || visible >= duration - 1e-6) return null;
  const head = headerWidth(vp);
  const content = contentSpan(vp, duration);
  const n = vp.width - head - 8;
  const thumbW = Math.max(SCROLL_THUMB_MIN, (visible / content) * n);
  const x = head + 4;
  const thumbX = Math.min(x + (vp.scroll / Math.max(1e-6, content - visible)) * (n - thumbW), x + n - thumbW);
  return { x, n, thumbX, thumbW, content, visible };
}

/** The scroll a thumb dragged to pointer x gives; `grab` is the pointer's offset into the thumb. */
export function scrollFromThumb(bar: Scrollbar, pointerX: number, grab: number): number {
  const f = (pointerX - grab - bar.x) / Math.max(1, bar.n - bar.thumbW);
  return Math.min(1, Math.max(0, f)) * (bar.content - bar.visible);
}

/** Wheel, pan and pinch keep the scroll so that at most the draft's end reaches mid-view. */
export function limitScroll(vp: Viewport, duration: number, scroll: number): number {
  if (vp.tablet) return scroll;
  const visible = visibleSpan(vp);
  const max = Math.max(0, contentSpan(vp, duration) - visible / 2);
  return Math.min(max, Math.max(0, scroll));
}

export interface Zoom {
  pxPerSec: number;
  scroll: number;
}

export function clampZoom(pxPerSec: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, pxPerSec));
}

/** Zooms by a factor, keeping the time under anchor x where it is. */
export function zoomAbout(vp: Viewport, factor: number, anchorX: number): Zoom {
  const anchorT = timeAtX(vp, anchorX);
  const pxPerSec = clampZoom(vp.pxPerSec * factor);
  return { pxPerSec, scroll: Math.max(0, anchorT - (anchorX - headerWidth(vp)) / pxPerSec) };
}

/** Width the whole draft gets when fitted. */
export function fitWidth(vp: Viewport): number {
  return vp.width - headerWidth(vp) - FIT_MARGIN;
}

/** The whole draft in the width, or null when there is nothing to fit. */
export function fitZoom(vp: Viewport, duration: number): Zoom | null {
  const room = fitWidth(vp);
  if (!(duration > 0 && room > 0)) return null;
  return { pxPerSec: room / duration, scroll: 0 };
}

/** The proofreading scale, with the playhead one fifth into the view. */
export function proofZoom(vp: Viewport, playhead: number): Zoom {
  if (vp.tablet) return { pxPerSec: PROOF_ZOOM, scroll: vp.scroll };
  return { pxPerSec: PROOF_ZOOM, scroll: Math.max(0, playhead - (0.2 * (vp.width - headerWidth(vp))) / PROOF_ZOOM) };
}

/** The slider's lower end: the whole draft, but never coarser than 100 px/s for short drafts. */
export function sliderLow(vp: Viewport, duration: number): number {
  const room = fitWidth(vp);
  const whole = duration > 0 && room > 0 ? room / duration : 1;
  return Math.min(whole, SLIDER_FLOOR);
}

export function zoomFrac(vp: Viewport, duration: number): number {
  const low = sliderLow(vp, duration);
  const f = Math.log(vp.pxPerSec / low) / Math.log(MAX_ZOOM / low);
  return Number.isFinite(f) ? Math.min(1, Math.max(0, f)) : 1;
}

export function zoomAtFrac(vp: Viewport, duration: number, f: number): number {
  const low = sliderLow(vp, duration);
  return low * (MAX_ZOOM / low) ** f;
}

/** Scroll that shows t when it is left of the view or within 40 px of its right edge. */
export function revealScroll(vp: Viewport, t: number): number {
  if (vp.tablet) return vp.scroll;
  const visible = visibleSpan(vp);
  const rightLimit = vp.scroll + visible - 40 / vp.pxPerSec;
  if (t < vp.scroll || t >= rightLimit) return Math.max(0, t - 0.2 * visible);
  return vp.scroll;
}

/** During playback the view pages forward once the playhead passes 90 % of it. */
export function followScroll(vp: Viewport, t: number): number {
  if (vp.tablet) return vp.scroll;
  const visible = visibleSpan(vp);
  if (t > vp.scroll + 0.9 * visible || t < vp.scroll) return Math.max(0, t - 0.1 * visible);
  return vp.scroll;
}

/** Tablets keep the playhead in the middle: the scroll follows it. */
export function tabletScroll(vp: Viewport, playhead: number): number {
  return playhead - vp.width / 2 / vp.pxPerSec;
}

export interface DropTarget {
  kind: TrackKind;
  t: number;
}

export const DROP_ROW_SLACK = 2;

/** What a drop at canvas point (x, y) lands on: the row within 2 px (visual by default) and a time. */
export function dropTargetAt(vp: Viewport, rows: readonly Row[], x: number, y: number): DropTarget | null {
  if (x < headerWidth(vp) || x > vp.width || y < 0 || y > vp.height) return null;
  const row = rows.find((r) => y >= r.y - DROP_ROW_SLACK && y < r.y + r.h + DROP_ROW_SLACK);
  return { kind: row?.kind ?? 'visual', t: Math.max(0, timeAtX(vp, x)) };
}
