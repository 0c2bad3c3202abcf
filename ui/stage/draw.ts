// The stage's text layer: title texts and the subtitle of a time, and the frame round the
// selected one. A thin loop over the renderer; what to draw comes from ./compose.
import { drawText, fontPx, textBox } from '../model';
import type { Draft, TextStyle } from '../model';
import { selectionFrame, visibleCue, visibleTexts } from './compose';

/** Every visible text at t, then the subtitle on top, on a canvas-sized frame. */
export function drawTexts(ctx: CanvasRenderingContext2D, draft: Draft, t: number, w: number, h: number): void {
  ctx.clearRect(0, 0, w, h);
  for (const clip of visibleTexts(draft, t)) drawText(ctx, clip.text, clip.style, w, h);
  const cue = visibleCue(draft, t);
  if (cue >= 0 && draft.cues[cue]!.text !== '') drawText(ctx, draft.cues[cue]!.text, draft.subtitleStyle, w, h);
}

/** The selected text shown now, with its style: the current cue or a visible title text. */
export function selectedText(
  draft: Draft,
  t: number,
  sel: { kind: string; id: string } | null,
): { text: string; style: TextStyle } | null {
  if (!sel) return null;
  if (sel.kind === 'cue') {
    const i = visibleCue(draft, t);
    const cue = i >= 0 ? draft.cues[i]! : null;
    return cue && cue.id === sel.id && cue.text !== '' ? { text: cue.text, style: draft.subtitleStyle } : null;
  }
  if (sel.kind === 'text') {
    const clip = visibleTexts(draft, t).find((c) => c.id === sel.id);
    return clip ? { text: clip.text, style: clip.style } : null;
  }
  return null;
}

export function drawSelection(
  ctx: CanvasRenderingContext2D,
  text: string,
  style: TextStyle,
  w: number,
  h: number,
  p: number,
): void {
  const box = textBox(ctx, text, style, w, h);
  const f = selectionFrame(box, fontPx(style, h), style.rotation ?? 0, p, w, h);
  ctx.save();
  ctx.translate(f.cx, f.cy);
  if (f.rotation) ctx.rotate((f.rotation * Math.PI) / 180);
  const x0 = -f.w / 2;
  const y0 = -f.h / 2;
  ctx.strokeStyle = 'rgba(255,255,255,0.92)';
  ctx.lineWidth = f.line;
  ctx.strokeRect(x0, y0, f.w, f.h);
  const outline = (): void => {
    ctx.strokeStyle = 'rgba(0,0,0,0.35)';
    ctx.lineWidth = p;
    ctx.stroke();
  };
  for (const [x, y] of [
    [x0, y0],
    [-x0, y0],
    [x0, -y0],
    [-x0, -y0],
  ] as const) {
    ctx.beginPath();
    ctx.arc(x, y, f.dot, 0, Math.PI * 2);
    ctx.fillStyle = '#e8e8e8';
    ctx.fill();
    outline();
  }
  for (const x of [x0, -x0]) {
    ctx.beginPath();
    ctx.roundRect(x - f.pill.w / 2, -f.pill.h / 2, f.pill.w, f.pill.h, f.pill.w / 2);
    ctx.fillStyle = '#fff';
    ctx.fill();
    outline();
  }
  ctx.restore();
}
