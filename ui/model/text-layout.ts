// Geometry of a text block: wrapping, the layout record, the ink box, placement presets and the
// band of rows a subtitle can touch. Nothing here draws.
import { backgroundOf } from './defaults';
import type { Rect } from './frame';
import { setFont, textWidth, type MeasureContext } from './text-context';
import { fontOf, fontPx, platformFactors } from './text-fonts';
import type { TextStyle } from './types';

export interface TextLayout {
  px: number;
  lines: string[];
  widths: number[];
  lineH: number;
  w: number;
  h: number;
  cx: number;
  cy: number;
}

export type PlacePreset = 'left' | 'hcenter' | 'right' | 'top' | 'vcenter' | 'bottom';

const LINE_HEIGHT = 1.2;
const PLACE_MARGIN = 0.165;
const BAND_SLACK = 4;

// A Latin word with its punctuation, a run of white space, or any other single character.
const TOKEN = /[A-Za-z0-9'.,!?-]+|\s+|[^]/gu;

export function wrapText(
  ctx: MeasureContext,
  text: string,
  maxWidth: number,
  spacing = 0,
  width: (s: string) => number = (s) => textWidth(ctx, s, spacing),
): string[] {
  const lines: string[] = [];
  let line = '';
  for (const token of text.match(TOKEN) ?? []) {
    if (line !== '' && width(line + token) > maxWidth) {
      const closed = line.trimEnd();
      if (closed !== '') lines.push(closed);
      line = token.trimStart();
    } else {
      line += token;
    }
  }
  const last = line.trimEnd();
  if (last !== '') lines.push(last);
  return lines;
}

/** Faux-bold width fb and outline width ow for a style at px pixels. */
export function inkWidths(style: TextStyle, px: number): { fb: number; ow: number } {
  const { strokeGain, fillBold } = platformFactors();
  const ow = style.strokeOn === false ? 0 : style.strokeRel * px * strokeGain;
  return { fb: fillBold * px, ow };
}

export function inkExtent(style: TextStyle, px: number): number {
  const { fb, ow } = inkWidths(style, px);
  return fb + ow;
}

/** Wrapped lines and their widths by font, spacing, width and text, while a `sharingLayouts` call runs. */
let shared: Map<string, { lines: string[]; widths: number[] }> | null = null;

/**
 * Runs `draw` with the texts it lays out measured once each: a picture that lays a text out twice
 * (the stage draws the selected subtitle, then the frame round its box) measures it once. Only for
 * the length of one synchronous call, so a font that finishes loading is never measured stale.
 */
export function sharingLayouts<T>(draw: () => T): T {
  const outer = shared;
  shared ??= new Map();
  try {
    return draw();
  } finally {
    shared = outer;
  }
}

/** Widths by font, spacing and string on the contexts whose measurements are kept. */
const keptWidths = new WeakMap<MeasureContext, Map<string, number>>();
const KEPT_LIMIT = 20_000;

/**
 * Keeps the widths measured on `ctx` from one picture to the next, for a canvas drawn again on
 * every keystroke (the stage): wrapping measures each line once per token, so a long subtitle
 * costs hundreds of measurements a picture, nearly all of them the same as the last picture's.
 * The owner calls `forgetWidths` when a face finishes loading, so nothing is measured stale.
 */
export function keepWidths(ctx: MeasureContext): void {
  if (!keptWidths.has(ctx)) keptWidths.set(ctx, new Map());
}

export function forgetWidths(ctx: MeasureContext): void {
  keptWidths.get(ctx)?.clear();
}

function widthOn(ctx: MeasureContext, font: string, spacing: number): (s: string) => number {
  const kept = keptWidths.get(ctx);
  if (!kept) return (s) => textWidth(ctx, s, spacing);
  if (kept.size > KEPT_LIMIT) kept.clear();
  return (s) => {
    const key = `${font}\u0000${s}`;
    let w = kept.get(key);
    if (w === undefined) kept.set(key, (w = textWidth(ctx, s, spacing)));
    return w;
  };
}

function wrapMeasured(ctx: MeasureContext, text: string, maxWidth: number, spacing: number) {
  const font = `${ctx.font}\u0000${spacing}`;
  const key = `${font}\u0000${maxWidth}\u0000${text}`;
  const hit = shared?.get(key);
  if (hit) return hit;
  const width = widthOn(ctx, font, spacing);
  const lines = wrapText(ctx, text, maxWidth, spacing, width);
  const measured = { lines, widths: lines.map(width) };
  shared?.set(key, measured);
  return measured;
}

/** Sets the context's font and letter spacing for the style, then wraps and measures. */
export function layoutText(ctx: MeasureContext, text: string, style: TextStyle, W: number, H: number): TextLayout {
  const px = fontPx(style, H);
  const spacing = (style.letterSpacing ?? 0) * px;
  setFont(ctx, fontOf(style, px), spacing);
  const { lines, widths } = wrapMeasured(ctx, text, style.maxWidthRel * W, spacing);
  const lineH = px * (LINE_HEIGHT + style.lineSpacing);
  return {
    px,
    lines,
    widths,
    lineH,
    w: widths.length ? Math.max(...widths) : 0,
    h: lines.length * lineH,
    cx: W / 2 + (style.x * W) / 2,
    cy: H / 2 - (style.y * H) / 2,
  };
}

export interface BackgroundBox {
  bw: number;
  bh: number;
  dx: number;
  dy: number;
}

/** The background's size and its shift from the block centre (y down, as on screen). */
export function backgroundBox(style: TextStyle, layout: Pick<TextLayout, 'w' | 'h' | 'px'>): BackgroundBox {
  const bg = backgroundOf(style.bg);
  const bw = layout.w + 2 * bg.padX * layout.px;
  const bh = layout.h + 2 * bg.padY * layout.px;
  return { bw, bh, dx: (bg.offX - 0.5) * bw, dy: -(bg.offY - 0.5) * bh };
}

/** The unrotated ink box in frame pixels; the context's state is left as it was. */
export function textBox(ctx: MeasureContext, text: string, style: TextStyle, W: number, H: number): Rect {
  ctx.save();
  const layout = layoutText(ctx, text, style, W, H);
  ctx.restore();
  const e = inkExtent(style, layout.px);
  let gx = e;
  let gy = e;
  if (style.bg?.on && layout.lines.length > 0) {
    const bg = backgroundOf(style.bg);
    const { dx, dy } = backgroundBox(style, layout);
    gx = Math.max(e, bg.padX * layout.px + Math.abs(dx));
    gy = Math.max(e, bg.padY * layout.px + Math.abs(dy));
  }
  return {
    x: layout.cx - layout.w / 2 - gx,
    y: layout.cy - layout.h / 2 - gy,
    w: layout.w + 2 * gx,
    h: layout.h + 2 * gy,
  };
}

/** New centre for one of the six placement buttons; the other coordinate is kept. */
export function placeText(
  box: Pick<Rect, 'w' | 'h'>,
  style: TextStyle,
  W: number,
  H: number,
  preset: PlacePreset,
): { x: number; y: number } {
  const m = PLACE_MARGIN * fontPx(style, H);
  const c = box.w / W;
  const l = (box.h + 2 * m) / H;
  const { x, y } = style;
  switch (preset) {
    case 'left':
      return { x: -1 + c, y };
    case 'hcenter':
      return { x: 0, y };
    case 'right':
      return { x: 1 - c, y };
    case 'top':
      return { x, y: 1 - l };
    case 'vcenter':
      return { x, y: 0 };
    case 'bottom':
      return { x, y: -1 + l };
  }
}

/** Rows of the frame a subtitle in this style can touch: even top and height, inside the frame. */
export function subtitleBand(style: TextStyle, H: number, lines = 2): { top: number; height: number } {
  if (style.rotation) return { top: 0, height: H };
  const px = fontPx(style, H);
  const th = lines * px * (LINE_HEIGHT + style.lineSpacing);
  let bgReach = 0;
  if (style.bg?.on) {
    const bg = backgroundOf(style.bg);
    bgReach = bg.padY * px + Math.abs((bg.offY - 0.5) * (th + 2 * bg.padY * px));
  }
  let reach = Math.max(inkExtent(style, px), bgReach);
  const shadow = style.shadow;
  if (shadow?.on) reach += ((shadow.distance ?? 0) + (shadow.blur ?? 0)) * px;
  const o = th / 2 + reach + BAND_SLACK;
  const s = H / 2 - (style.y * H) / 2;
  const top = Math.max(0, Math.floor((s - o) / 2) * 2);
  const bottom = Math.min(H, Math.ceil((s + o) / 2) * 2);
  return { top, height: bottom - top };
}
