// The one text renderer of the stage, the cover and the export pictures.
import { backgroundOf } from './defaults';
import { colorWithOpacity } from './color';
import { paintText, type DrawContext } from './text-context';
import { backgroundBox, inkWidths, layoutText, type TextLayout } from './text-layout';
import type { TextStyle } from './types';

const UNDERLINE_OFFSET = 0.55;
const UNDERLINE_HEIGHT = 0.06;
const OUTLINE_MITER_LIMIT = 2;

/** The underline of a line drawn at (x, y) with the middle baseline: x, y, width, height. */
export function underlineRect(px: number, x: number, y: number, width: number): [number, number, number, number] {
  return [x, y + UNDERLINE_OFFSET * px, width, Math.max(1, UNDERLINE_HEIGHT * px)];
}

/** Where line i begins, from the block's centre. */
export function lineStart(layout: TextLayout, i: number, align: TextStyle['align']): number {
  const width = layout.widths[i]!;
  if (align === 'left') return -layout.w / 2;
  if (align === 'right') return layout.w / 2 - width;
  return -width / 2;
}

function drawBackground(ctx: DrawContext, style: TextStyle, layout: TextLayout): void {
  const bg = backgroundOf(style.bg);
  const { bw, bh, dx, dy } = backgroundBox(style, layout);
  ctx.fillStyle = colorWithOpacity(bg.color, bg.opacity);
  ctx.beginPath();
  ctx.roundRect(-bw / 2 + dx, -bh / 2 + dy, bw, bh, (bg.radius * Math.min(bw, bh)) / 2);
  ctx.fill();
}

type ShadowSwitch = (on: boolean) => void;

// Turns the style's shadow on and off; a style without one keeps it off whatever the caller set.
function shadowSwitch(ctx: DrawContext, style: TextStyle, px: number): ShadowSwitch {
  const shadow = style.shadow;
  const a = ((shadow?.angle ?? 0) * Math.PI) / 180;
  const distance = (shadow?.distance ?? 0) * px;
  const color = colorWithOpacity(shadow?.color ?? '#000000', shadow?.opacity ?? 1);
  const blur = (shadow?.blur ?? 0) * px;
  // Setting a shadow colour parses it, several times a line: only a change is passed on.
  let now: boolean | null = null;
  return (wanted) => {
    const on = wanted && shadow?.on === true;
    if (on === now) return;
    now = on;
    ctx.shadowColor = on ? color : 'rgba(0, 0, 0, 0)';
    ctx.shadowBlur = on ? blur : 0;
    ctx.shadowOffsetX = on ? Math.cos(a) * distance : 0;
    ctx.shadowOffsetY = on ? -Math.sin(a) * distance : 0;
  };
}

interface LinePass {
  style: TextStyle;
  px: number;
  fb: number;
  ow: number;
  spacing: number;
  alpha: number;
  shadow: ShadowSwitch;
}

// Outline, faux bold, fill, underline: the shadow is cast once, by the first of the strokes.
function drawLine(ctx: DrawContext, p: LinePass, line: string, x: number, y: number, width: number): void {
  const { style, fb, ow, spacing, shadow } = p;
  if (ow > 0) {
    shadow(true);
    ctx.globalAlpha = p.alpha * (style.strokeOpacity ?? 1);
    ctx.lineJoin = 'round';
    ctx.miterLimit = OUTLINE_MITER_LIMIT;
    ctx.lineWidth = 2 * (fb + ow);
    ctx.strokeStyle = style.strokeColor;
    paintText(ctx, 'stroke', line, x, y, spacing);
    ctx.globalAlpha = p.alpha;
  }
  shadow(ow <= 0);
  if (fb > 0) {
    ctx.lineJoin = 'round';
    ctx.lineWidth = 2 * fb;
    ctx.strokeStyle = style.color;
    paintText(ctx, 'stroke', line, x, y, spacing);
    shadow(false);
  }
  ctx.fillStyle = style.color;
  paintText(ctx, 'fill', line, x, y, spacing);
  if (style.underline) {
    shadow(false);
    ctx.fillRect(...underlineRect(p.px, x, y, width));
  }
}

/** Lines `from` (inclusive) to `to` (exclusive) of a block; the background goes with line 0. */
export interface LineRange {
  from: number;
  to: number;
}

/**
 * Draws the text block of a style on a W×H frame, leaving the context's state as it was. The
 * shadow is cast once per line: by the outline when there is one, else by the faux-bold stroke.
 * With `range`, only those lines: drawn in order over a picture that holds the lines before them,
 * they give the very pixels of the whole block drawn at once.
 */
export function drawText(
  ctx: DrawContext,
  text: string,
  style: TextStyle,
  W: number,
  H: number,
  range?: LineRange,
): TextLayout {
  ctx.save();
  const layout = layoutText(ctx, text, style, W, H);
  const { px, lines, lineH } = layout;
  const pass: LinePass = {
    style,
    px,
    ...inkWidths(style, px),
    spacing: (style.letterSpacing ?? 0) * px,
    alpha: ctx.globalAlpha,
    shadow: shadowSwitch(ctx, style, px),
  };
  ctx.translate(layout.cx, layout.cy);
  if (style.rotation) ctx.rotate((style.rotation * Math.PI) / 180);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  pass.shadow(false);
  const from = range?.from ?? 0;
  const to = Math.min(lines.length, range?.to ?? lines.length);
  if (style.bg?.on && lines.length > 0 && from === 0) drawBackground(ctx, style, layout);
  const top = -layout.h / 2;
  for (let i = from; i < to; i++) {
    drawLine(ctx, pass, lines[i]!, lineStart(layout, i, style.align), top + lineH * (i + 0.5), layout.widths[i]!);
  }
  ctx.restore();
  return layout;
}
