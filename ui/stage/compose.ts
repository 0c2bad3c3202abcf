// What the stage shows at a time and where: its size in the available area (with the tablet's
// focus band), the picture of the current visual clip, the texts and subtitle over it, the key
// that says whether the overlay must be drawn again, and how far a video may drift.
import { clipAt, clipEnd, clipRect, cueIndexAt } from '../model';
import type { Draft, Material, Rect, TextClip, VisualClip } from '../model';

export interface LayoutInput {
  /** The stage container's size, CSS pixels. */
  width: number;
  height: number;
  W: number;
  H: number;
  tablet: boolean;
  /** Tablet keyboard mode: 40 % of the frame's height fills the visible height. */
  focusBand: boolean;
  /** `subtitleStyle.y`, -1 … 1 upwards. */
  subtitleY: number;
}

export interface StageBox {
  left: number;
  top: number;
  width: number;
  height: number;
  k: number;
  /** Black above and below the stage (focus band only). */
  masked: boolean;
}

const MARGIN_X = 24;
const MARGIN_Y = 24;
const MARGIN_Y_TABLET = 8;
const BAND = 0.4;

export function stageLayout(p: LayoutInput): StageBox {
  const marginY = p.tablet ? MARGIN_Y_TABLET : MARGIN_Y;
  if (p.focusBand) {
    const e = p.height - MARGIN_Y_TABLET;
    const k = Math.max(0.01, Math.min((p.width - MARGIN_X) / p.W, e / (BAND * p.H)));
    const c = (p.H / 2 - (p.subtitleY * p.H) / 2) * k;
    const shift = e / 2 - c - (e - p.H * k) / 2;
    return box(p, k, shift, true);
  }
  const k = Math.max(0.01, Math.min((p.width - MARGIN_X) / p.W, (p.height - marginY) / p.H));
  return box(p, k, 0, false);
}

function box(p: LayoutInput, k: number, shift: number, masked: boolean): StageBox {
  const width = p.W * k;
  const height = p.H * k;
  return { left: (p.width - width) / 2, top: (p.height - height) / 2 + shift, width, height, k, masked };
}

/** The overlay canvas in device pixels, its shape the frame's. */
export function overlaySize(stageWidth: number, W: number, H: number, dpr: number): { w: number; h: number } {
  const w = Math.max(16, Math.round(stageWidth * dpr));
  return { w, h: Math.max(9, Math.round((w * H) / W)) };
}

/** The picture on screen at t: none while the visual track is hidden or between clips. */
export function currentVisual(draft: Draft, t: number): { clip: VisualClip; material: Material | null } | null {
  if (draft.trackHide.visual) return null;
  const clip = clipAt(draft.visual, t);
  if (!clip) return null;
  return { clip, material: draft.materials.find((m) => m.id === clip.materialId) ?? null };
}

/** Where a picture sits, as percentages of the frame (so it follows the stage's size for free). */
export function pictureBox(material: Material | null, clip: VisualClip, W: number, H: number): Rect {
  const r = clipRect(material, clip, W, H);
  return { x: (r.x / W) * 100, y: (r.y / H) * 100, w: (r.w / W) * 100, h: (r.h / H) * 100 };
}

/** The title texts shown at t, in array order. */
export function visibleTexts(draft: Draft, t: number): TextClip[] {
  if (draft.trackHide.text) return [];
  return draft.texts.filter((c) => c.start <= t && t < clipEnd(c) && c.text !== '');
}

/** The subtitle shown at t, or -1. */
export function visibleCue(draft: Draft, t: number): number {
  return draft.trackHide.cue ? -1 : cueIndexAt(draft.cues, t);
}

export interface OverlayState {
  cue: number;
  cueText: string;
  texts: readonly string[];
  changes: number;
  selection: string;
  fullscreen: boolean;
  /** The canvas size: a resize must redraw too. */
  size: string;
}

export function overlayKey(s: OverlayState): string {
  return JSON.stringify([s.cue, s.cueText, s.texts, s.changes, s.selection, s.fullscreen, s.size]);
}

/** What a running or paused video element needs to follow the clock; null when it is close enough. */
export function videoFix(
  playing: boolean,
  paused: boolean,
  position: number,
  m: number,
): 'start' | 'seek' | 'pause' | null {
  if (playing) {
    if (paused) return 'start';
    return Math.abs(position - m) > 0.25 ? 'seek' : null;
  }
  if (!paused) return 'pause';
  return Math.abs(position - m) > 0.04 ? 'seek' : null;
}

export interface SelectionFrame {
  /** Centre and size of the frame, canvas pixels, edges on half pixels. */
  cx: number;
  cy: number;
  w: number;
  h: number;
  rotation: number;
  line: number;
  dot: number;
  pill: { w: number; h: number };
}

const inward = (v: number): number => Math.ceil(v - 0.5) + 0.5;
const outward = (v: number): number => Math.floor(v - 0.5) + 0.5;

/**
 * The frame round a selected text: its box grown by m = max(4p, a quarter of the font size),
 * kept 4.5p inside the canvas unless rotated, edges on half pixels so the 1-pixel line is sharp.
 */
export function selectionFrame(
  box: Rect,
  fontPx: number,
  rotation: number,
  p: number,
  cw: number,
  ch: number,
): SelectionFrame {
  const m = Math.max(4 * p, 0.25 * fontPx);
  // Edges on half pixels so a 1-pixel line is sharp: outwards, so the margin holds…
  let x0 = outward(box.x - m);
  let y0 = outward(box.y - m);
  let x1 = inward(box.x + box.w + m);
  let y1 = inward(box.y + box.h + m);
  if (!rotation) {
    // …but inwards where the canvas edge stops them.
    x0 = Math.max(inward(4.5 * p), x0);
    y0 = Math.max(inward(4.5 * p), y0);
    x1 = Math.min(outward(cw - 4.5 * p), x1);
    y1 = Math.min(outward(ch - 4.5 * p), y1);
  }
  const h = y1 - y0;
  return {
    cx: (x0 + x1) / 2,
    cy: (y0 + y1) / 2,
    w: x1 - x0,
    h,
    rotation,
    line: Math.max(1, Math.round(p)),
    dot: 3.5 * p,
    pill: { w: 4 * p, h: Math.min(14 * p, 0.4 * h) },
  };
}
