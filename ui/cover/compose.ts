// Frame covers of a video in the window, composed by the host where the frame was decoded: the
// page draws only the titles, on a clear surface the size of their reach, and sends those pixels;
// the host scales the frame onto black, lays the titles over it and encodes cover.png. The frame's
// 8 MB never travel to the page, and WebKitGTK's slow PNG encoder is not used.
import { composeCover, type PixelBox } from '../host';
import { drawText, sharingLayouts, textReach, type TextClip } from '../model';
import { withinVideoTime } from './media';
import type { CoverLayout } from './render';

/**
 * The whole pixels the video frame of a cover fills, when the host can compose it: a video
 * that lies inside the cover (one that reaches past its edges is drawn by the page).
 */
export function hostFrameBox(layout: CoverLayout): PixelBox | null {
  const s = layout.source;
  if (s?.kind !== 'video') return null;
  const x = Math.round(s.rect.x);
  const y = Math.round(s.rect.y);
  const w = Math.round(s.rect.x + s.rect.w) - x;
  const h = Math.round(s.rect.y + s.rect.h) - y;
  const inside = x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= layout.W && y + h <= layout.H;
  return inside ? { x, y, w, h } : null;
}

/**
 * WebKitGTK's PNG encoder is the slow half of a cover drawn in the window, and the host's path
 * takes it under the target (bench/window-cover.sh). Chromium encodes on threads of its own: there
 * the page's path, with the host's frame, is as quick or quicker on two cores (bench/cover.sh).
 */
const HOST_COMPOSES = typeof navigator !== 'undefined' && !/\bChrom(e|ium)\//.test(navigator.userAgent);

/** Where the host composes this cover's frame, or null when the page draws the cover. */
export function composedByHost(layout: CoverLayout): PixelBox | null {
  return HOST_COMPOSES ? hostFrameBox(layout) : null;
}

const NOTHING: PixelBox = { x: 0, y: 0, w: 0, h: 0 };

/** Where the titles can draw, in whole pixels of the cover. */
function titlesReach(ctx: CanvasRenderingContext2D, texts: TextClip[], W: number, H: number): PixelBox {
  let l = Infinity;
  let t = Infinity;
  let r = -Infinity;
  let b = -Infinity;
  for (const c of texts) {
    const reach = textReach(ctx, c.text, c.style, W, H);
    if (!reach) continue;
    l = Math.min(l, Math.max(0, reach.x));
    t = Math.min(t, Math.max(0, reach.y));
    r = Math.max(r, Math.min(W, reach.x + reach.w));
    b = Math.max(b, Math.min(H, reach.y + reach.h));
  }
  return r > l && b > t ? { x: l, y: t, w: r - l, h: b - t } : NOTHING;
}

/** The titles of a cover drawn on a clear surface: where they lie, and their straight-alpha pixels. */
export function titlePixels(layout: CoverLayout): { window: PixelBox; pixels: Uint8ClampedArray<ArrayBuffer> } {
  const { W, H, texts } = layout;
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  return sharingLayouts(() => {
    const window = titlesReach(ctx, texts, W, H);
    if (window.w === 0) return { window, pixels: new Uint8ClampedArray(0) };
    canvas.width = window.w;
    canvas.height = window.h;
    ctx.translate(-window.x, -window.y);
    for (const t of texts) drawText(ctx, t.text, t.style, W, H);
    return { window, pixels: ctx.getImageData(0, 0, window.w, window.h).data };
  });
}

/** The cover as a PNG composed by the host, written to `out` when given. */
export async function composeOnHost(layout: CoverLayout, rect: PixelBox, out: string | null): Promise<Blob> {
  const source = layout.source;
  if (source?.kind !== 'video') throw new TypeError('not a video cover');
  const { window, pixels } = titlePixels(layout);
  const call = composeCover({
    video: source.path,
    time: source.time,
    width: layout.W,
    height: layout.H,
    rect,
    window,
    pixels,
    out,
  });
  return new Blob([await withinVideoTime(call, source.path)], { type: 'image/png' });
}
