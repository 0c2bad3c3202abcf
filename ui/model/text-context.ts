// What the renderer needs from a 2D context, and letter spacing for engines that lack it.
// Engines with `letterSpacing` space the text themselves; elsewhere each character is measured
// and drawn on its own (measurement and drawing agree either way).

export type MeasureContext = Pick<CanvasRenderingContext2D, 'font' | 'measureText' | 'save' | 'restore'> & {
  letterSpacing?: string;
};

export type DrawContext = MeasureContext &
  Pick<
    CanvasRenderingContext2D,
    | 'translate'
    | 'rotate'
    | 'textAlign'
    | 'textBaseline'
    | 'fillText'
    | 'strokeText'
    | 'fillRect'
    | 'beginPath'
    | 'roundRect'
    | 'fill'
    | 'fillStyle'
    | 'strokeStyle'
    | 'lineWidth'
    | 'lineJoin'
    | 'miterLimit'
    | 'globalAlpha'
    | 'shadowColor'
    | 'shadowBlur'
    | 'shadowOffsetX'
    | 'shadowOffsetY'
  >;

export function nativeSpacing(ctx: MeasureContext): boolean {
  return 'letterSpacing' in ctx;
}

export function setFont(ctx: MeasureContext, font: string, spacing: number): void {
  ctx.font = font;
  if (nativeSpacing(ctx)) ctx.letterSpacing = `${spacing}px`;
}

export function textWidth(ctx: MeasureContext, text: string, spacing: number): number {
  if (spacing === 0 || nativeSpacing(ctx)) return ctx.measureText(text).width;
  let width = 0;
  for (const ch of text) width += ctx.measureText(ch).width + spacing;
  return width;
}

export function paintText(
  ctx: DrawContext,
  how: 'fill' | 'stroke',
  text: string,
  x: number,
  y: number,
  spacing: number,
): void {
  if (spacing === 0 || nativeSpacing(ctx)) {
    if (how === 'fill') ctx.fillText(text, x, y);
    else ctx.strokeText(text, x, y);
    return;
  }
  for (const ch of text) {
    paintText(ctx, how, ch, x, y, 0);
    x += ctx.measureText(ch).width + spacing;
  }
}
