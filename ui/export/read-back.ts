// A drawn surface read back as PNG. Reading pixels back costs by the pixel, and text leaves most
// of a band clear: only the part the drawing can have touched is read, the rest is known to be
// transparent. Should ink reach the edge of that part after all, the whole surface is read.
import type { Rect } from '../model';
import { encodePng, encodePngWindow, type PixelWindow } from './png';

export type Readable = Pick<CanvasRenderingContext2D, 'getImageData'>;

const clamp = (v: number, hi: number): number => Math.min(Math.max(v, 0), hi);

function clip(r: Rect, width: number, height: number): PixelWindow {
  const x = clamp(r.x, width);
  const y = clamp(r.y, height);
  return { x, y, w: Math.max(0, clamp(r.x + r.w, width) - x), h: Math.max(0, clamp(r.y + r.h, height) - y) };
}

/** Whether a pixel of the window's edges that lie inside the surface has any opacity. */
export function inkOnInnerEdge(
  rgba: Uint8Array | Uint8ClampedArray,
  win: PixelWindow,
  width: number,
  height: number,
): boolean {
  const inked = (x: number, y: number) => rgba[(y * win.w + x) * 4 + 3] !== 0;
  for (let x = 0; x < win.w; x++) {
    if ((win.y > 0 && inked(x, 0)) || (win.y + win.h < height && inked(x, win.h - 1))) return true;
  }
  for (let y = 0; y < win.h; y++) {
    if ((win.x > 0 && inked(0, y)) || (win.x + win.w < width && inked(win.w - 1, y))) return true;
  }
  return false;
}

/**
 * The PNG of a width×height surface. `reach`: where the drawing since the surface was cleared can
 * have touched it (see textReach); null when nothing was drawn, left out when it is not known.
 */
export function surfacePng(ctx: Readable, width: number, height: number, reach?: Rect | null): Uint8Array<ArrayBuffer> {
  const known = reach === null || (reach !== undefined && [reach.x, reach.y, reach.w, reach.h].every(Number.isFinite));
  if (known) {
    const win = reach ? clip(reach, width, height) : { x: 0, y: 0, w: 0, h: 0 };
    if (win.w === 0 || win.h === 0)
      return encodePngWindow(new Uint8Array(0), { x: 0, y: 0, w: 0, h: 0 }, width, height);
    const rgba = ctx.getImageData(win.x, win.y, win.w, win.h).data;
    if (!inkOnInnerEdge(rgba, win, width, height)) return encodePngWindow(rgba, win, width, height);
  }
  return encodePng(ctx.getImageData(0, 0, width, height).data, width, height);
}
