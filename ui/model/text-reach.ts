// How far the pixels of a drawn text block can reach: a rectangle outside which drawText leaves
// the frame untouched, so that a picture of it can be read back and encoded from that part alone.
import type { Rect } from './frame';
import { nativeSpacing, type MeasureContext } from './text-context';
import { lineStart, underlineRect } from './text-draw';
import { backgroundBox, inkWidths, layoutText, type TextLayout } from './text-layout';
import type { TextStyle } from './types';

/** Antialiasing touches a pixel beyond the exact geometry; one more for rounding. */
const SOFT_EDGE = 2;
/** A canvas shadow's blur is a Gaussian of sigma blur/2 that engines cut at 3 sigma. */
const BLUR_REACH = 2;

interface Box {
  l: number;
  t: number;
  r: number;
  b: number;
}

const empty = (): Box => ({ l: Infinity, t: Infinity, r: -Infinity, b: -Infinity });

function add(box: Box, l: number, t: number, r: number, b: number): void {
  box.l = Math.min(box.l, l);
  box.t = Math.min(box.t, t);
  box.r = Math.max(box.r, r);
  box.b = Math.max(box.b, b);
}

const grown = (box: Box, by: number, dx = 0, dy = 0): Box => ({
  l: box.l - by + dx,
  t: box.t - by + dy,
  r: box.r + by + dx,
  b: box.b + by + dy,
});

/** The glyphs' ink of one line from its start point, as the engine measures it. */
function glyphBox(ctx: MeasureContext, line: string, spacing: number): Box {
  const box = empty();
  // Without the engine's own spacing the characters are drawn one at a time (see paintText).
  const parts = spacing === 0 || nativeSpacing(ctx) ? [line] : [...line];
  let x = 0;
  for (const part of parts) {
    const m = ctx.measureText(part);
    add(
      box,
      x - m.actualBoundingBoxLeft,
      -m.actualBoundingBoxAscent,
      x + m.actualBoundingBoxRight,
      m.actualBoundingBoxDescent,
    );
    x += m.width + spacing;
  }
  return box;
}

/** Every line's glyphs, strokes and underline, from the block's centre before rotation. */
function linesBox(ctx: MeasureContext, layout: TextLayout, style: TextStyle): Box {
  const { px, lineH } = layout;
  const spacing = (style.letterSpacing ?? 0) * px;
  const { fb, ow } = inkWidths(style, px);
  // As drawText strokes: the outline only when it has a width (a style without one has NaN).
  const stroke = Math.max(0, ow > 0 ? fb + ow : fb);
  const box = empty();
  layout.lines.forEach((line, i) => {
    const x = lineStart(layout, i, style.align);
    const y = -layout.h / 2 + lineH * (i + 0.5);
    const g = glyphBox(ctx, line, spacing);
    add(box, x + g.l - stroke, y + g.t - stroke, x + g.r + stroke, y + g.b + stroke);
    if (style.underline) {
      const [ux, uy, uw, uh] = underlineRect(px, x, y, layout.widths[i]!);
      add(box, ux, uy, ux + uw, uy + uh);
    }
  });
  return box;
}

/** A box around the block's centre, turned and placed as drawText places it, as a frame box. */
function placed(box: Box, layout: TextLayout, rotation: number): Box {
  const a = (rotation * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const out = empty();
  for (const [x, y] of [
    [box.l, box.t],
    [box.r, box.t],
    [box.l, box.b],
    [box.r, box.b],
  ] as const) {
    const fx = layout.cx + x * cos - y * sin;
    const fy = layout.cy + x * sin + y * cos;
    add(out, fx, fy, fx, fy);
  }
  return out;
}

function shadowBox(text: Box, style: TextStyle, px: number): Box | null {
  const s = style.shadow;
  if (s?.on !== true) return null;
  const a = ((s.angle ?? 0) * Math.PI) / 180;
  const d = (s.distance ?? 0) * px;
  // Shadow offsets and blur are in frame pixels: the rotation does not turn them.
  return grown(text, BLUR_REACH * (s.blur ?? 0) * px, Math.cos(a) * d, -Math.sin(a) * d);
}

function backgroundReach(style: TextStyle, layout: TextLayout): Box | null {
  if (!style.bg?.on) return null;
  const { bw, bh, dx, dy } = backgroundBox(style, layout);
  return placed({ l: -bw / 2 + dx, t: -bh / 2 + dy, r: bw / 2 + dx, b: bh / 2 + dy }, layout, style.rotation ?? 0);
}

/**
 * The frame pixels that drawText(ctx, text, style, W, H) can touch, in whole pixels (not clipped
 * to the frame); null when it draws nothing. The context's state is left as it was.
 */
export function textReach(ctx: MeasureContext, text: string, style: TextStyle, W: number, H: number): Rect | null {
  ctx.save();
  try {
    const layout = layoutText(ctx, text, style, W, H);
    if (layout.lines.length === 0) return null;
    const c = ctx as MeasureContext & Partial<Pick<CanvasRenderingContext2D, 'textAlign' | 'textBaseline'>>;
    c.textAlign = 'left';
    c.textBaseline = 'middle';
    const text0 = placed(linesBox(ctx, layout, style), layout, style.rotation ?? 0);
    const all = { ...text0 };
    for (const extra of [shadowBox(text0, style, layout.px), backgroundReach(style, layout)]) {
      if (extra) add(all, extra.l, extra.t, extra.r, extra.b);
    }
    const x = Math.floor(all.l - SOFT_EDGE);
    const y = Math.floor(all.t - SOFT_EDGE);
    return { x, y, w: Math.ceil(all.r + SOFT_EDGE) - x, h: Math.ceil(all.b + SOFT_EDGE) - y };
  } finally {
    ctx.restore();
  }
}
