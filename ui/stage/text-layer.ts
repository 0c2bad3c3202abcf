// The stage's texts drawn while someone types: a keystroke changes the subtitle's last line far
// more often than anything else, yet drawing every line again (outline, faux bold, fill) costs a
// long subtitle most of a keystroke's time. So the picture of everything under the last line (the
// title texts and the subtitle's other lines) is kept on a canvas of its own, and a picture is
// that copy with the last line drawn over it: the same drawing calls in the same order as
// `drawTexts` makes, so the same pixels.
import { drawText, forgetWidths, keepWidths, layoutText } from '../model';
import type { Draft, TextClip, TextStyle } from '../model';
import { drawTexts } from './draw';
import { visibleCue, visibleTexts } from './compose';

type Surface = { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D };

/** What the kept picture holds besides the subtitle's lines; equal keys, equal pixels under them. */
export function underKey(
  w: number,
  h: number,
  texts: readonly TextClip[],
  style: TextStyle,
  lineCount: number,
  blockW: number,
): string {
  return JSON.stringify([
    w,
    h,
    texts.map((c) => [c.text, c.style]),
    style,
    lineCount,
    style.align === 'center' ? 0 : blockW,
  ]);
}

/** How many of `want` the kept lines already hold, or -1 when they hold some other line. */
export function keptPrefix(kept: readonly string[], want: readonly string[]): number {
  if (kept.length > want.length) return -1;
  for (let i = 0; i < kept.length; i++) if (kept[i] !== want[i]) return -1;
  return kept.length;
}

export class StageTextLayer {
  private under: Surface | null = null;
  private key = '';
  private lines: string[] = [];

  constructor(private readonly makeCanvas: () => HTMLCanvasElement = () => document.createElement('canvas')) {}

  /** A face finished loading: its glyphs are measured and drawn differently now. */
  fontsChanged(): void {
    if (this.under) forgetWidths(this.under.ctx);
    this.reset();
  }

  private reset(): void {
    this.key = '';
    this.lines = [];
  }

  draw(ctx: CanvasRenderingContext2D, draft: Draft, t: number, w: number, h: number): void {
    const cue = visibleCue(draft, t);
    const text = cue >= 0 ? draft.cues[cue]!.text : '';
    const style = draft.subtitleStyle;
    // A background box spans every line, so it is drawn with the first: nothing to keep there.
    if (text === '' || style.bg?.on) return this.whole(ctx, draft, t, w, h);
    ctx.save();
    const layout = layoutText(ctx, text, style, w, h);
    ctx.restore();
    const n = layout.lines.length;
    const texts = visibleTexts(draft, t);
    // A lone line over nothing: there is nothing under it to keep.
    if (n === 0 || (n === 1 && texts.length === 0)) return this.whole(ctx, draft, t, w, h);
    const key = underKey(w, h, texts, style, n, layout.w);
    const under = this.surface(w, h);
    let from = key === this.key ? keptPrefix(this.lines, layout.lines.slice(0, n - 1)) : -1;
    if (from < 0) {
      under.ctx.clearRect(0, 0, w, h);
      for (const clip of texts) drawText(under.ctx, clip.text, clip.style, w, h);
      from = 0;
    }
    if (from < n - 1) drawText(under.ctx, text, style, w, h, { from, to: n - 1 });
    this.key = key;
    this.lines = layout.lines.slice(0, n - 1);
    ctx.clearRect(0, 0, w, h);
    ctx.drawImage(under.canvas, 0, 0);
    drawText(ctx, text, style, w, h, { from: n - 1, to: n });
  }

  private whole(ctx: CanvasRenderingContext2D, draft: Draft, t: number, w: number, h: number): void {
    this.reset();
    drawTexts(ctx, draft, t, w, h);
  }

  private surface(w: number, h: number): Surface {
    if (!this.under) {
      const canvas = this.makeCanvas();
      this.under = { canvas, ctx: canvas.getContext('2d')! };
      keepWidths(this.under.ctx);
    }
    const { canvas } = this.under;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      this.reset();
    }
    return this.under;
  }
}
