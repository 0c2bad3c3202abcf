// The cover picture: what it shows (pure), and drawing it with pictures and video frames loaded
// through an injected loader, so the same code runs in the page and under test.
import {
  clipAt,
  clipEnd,
  clipRect,
  drawText,
  frameSize,
  type Cover,
  type Draft,
  type DrawContext,
  type Rect,
  type TextClip,
} from '../model';

/** Keeps the seek inside the media: the last frames of a file often fail to decode. */
const END_GUARD = 0.05;

export type CoverSource =
  { kind: 'image'; path: string; rect: Rect | 'fit' } | { kind: 'video'; path: string; time: number; rect: Rect };

export interface CoverLayout {
  W: number;
  H: number;
  source: CoverSource | null;
  texts: TextClip[];
}

/** What a cover shows: one picture (fitted, or placed as on the stage) and the titles of a frame. */
export function coverLayout(draft: Draft, cover: Cover | undefined = draft.cover): CoverLayout | null {
  if (!cover) return null;
  const { W, H } = frameSize(draft.ratio, draft.export.res);
  if (cover.source === 'image') return { W, H, source: { kind: 'image', path: cover.path, rect: 'fit' }, texts: [] };
  const t = cover.time;
  const clip = clipAt(draft.visual, t);
  const material = clip ? draft.materials.find((m) => m.id === clip.materialId) : undefined;
  let source: CoverSource | null = null;
  if (clip && material) {
    const rect = clipRect(material, clip, W, H);
    source =
      material.kind === 'video'
        ? {
            kind: 'video',
            path: material.path,
            rect,
            time: Math.max(0, Math.min(clip.in + (t - clip.start), material.duration - END_GUARD)),
          }
        : { kind: 'image', path: material.path, rect };
  }
  const texts = draft.texts.filter((c) => c.text !== '' && c.start <= t && t < clipEnd(c));
  return { W, H, source, texts };
}

/** A picture fitted inside the frame, centred. */
export function fitRect(width: number, height: number, W: number, H: number): Rect {
  const f = Math.min(W / width, H / height);
  const w = width * f;
  const h = height * f;
  return { x: (W - w) / 2, y: (H - h) / 2, w, h };
}

export type Drawable = CanvasImageSource &
  (
    | { naturalWidth: number; naturalHeight: number }
    | { videoWidth: number; videoHeight: number }
    | { width: number; height: number }
  );

/** Loads pictures and video frames; rejects with the user-facing text. */
export interface MediaLoader {
  image(path: string): Promise<Drawable>;
  videoFrame(path: string, time: number): Promise<Drawable>;
}

export type CoverContext = DrawContext & Pick<CanvasRenderingContext2D, 'drawImage'>;

const sizeOf = (d: Drawable): [number, number] =>
  'videoWidth' in d
    ? [d.videoWidth, d.videoHeight]
    : 'naturalWidth' in d
      ? [d.naturalWidth, d.naturalHeight]
      : [d.width, d.height];

/** Draws a cover layout onto a W×H context that starts out as anything: black first. */
export async function drawCover(ctx: CoverContext, layout: CoverLayout, load: MediaLoader): Promise<void> {
  const { W, H, source } = layout;
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, W, H);
  if (source) {
    const picture =
      source.kind === 'video' ? await load.videoFrame(source.path, source.time) : await load.image(source.path);
    const [w, h] = sizeOf(picture);
    const r = source.rect === 'fit' ? fitRect(w, h, W, H) : source.rect;
    ctx.drawImage(picture, r.x, r.y, r.w, r.h);
  }
  for (const t of layout.texts) drawText(ctx, t.text, t.style, W, H);
}
