// The timeline in two layers: the scene (lanes, blocks, waves, pictures, heads) kept in a canvas
// of its own, and the playhead, guide and scrollbar drawn over a copy of it. During a scrub or
// playback only the playhead moves, and copying the scene back costs a fraction of drawing its
// thousands of shapes again.
import { drawOverlay, drawScene, overlayRects } from './draw';
import type { ClipRowCache, Ctx, Frame } from './draw';
import { CueTextEdits, cueBands, redrawBands } from './cue-edits';
import { headerWidth } from './geometry';
import { hiddenCanvas } from './surface';
import type { Cue } from '../model';
import type { Rect, Row } from './geometry';

type Surface = HTMLCanvasElement | OffscreenCanvas;
type SurfaceCtx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export interface LayerParts {
  scene(ctx: Ctx, f: Frame): void;
  overlay(ctx: Ctx, f: Frame): void;
  /** Where the overlay can change from one frame to the next over the same scene, in CSS pixels. */
  overlayRects(f: Frame): Rect[];
  surface(width: number, height: number): Surface;
  /**
   * The last scene with only the given cues' texts changed: copies it and draws their blocks
   * again, or answers false (before drawing anything) when that cannot be done exactly.
   */
  cues(ctx: Ctx, f: Frame, edited: readonly Cue[], last: Surface): boolean;
}

function copyWithCues(ctx: Ctx, f: Frame, edited: readonly Cue[], last: Surface): boolean {
  const bands = cueBands(f, edited);
  if (!bands) return false;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalCompositeOperation = 'copy';
  ctx.drawImage(last, 0, 0);
  ctx.restore();
  redrawBands(ctx, f, bands);
  return true;
}

const DRAW: LayerParts = {
  scene: drawScene,
  overlay: drawOverlay,
  overlayRects,
  surface: hiddenCanvas,
  cues: copyWithCues,
};

/**
 * What the scene shows besides the draft's content: the view, the pixel ratio and the selection.
 * Changes of the content itself, of loaded waveforms and pictures, reach the scene's key as the
 * caller's revision; when the view is the same and only cues' texts changed, the last scene is
 * kept with those cues drawn again (cue-edits.ts).
 */
function viewKey(f: Frame, width: number, height: number): string {
  const { vp } = f;
  const sel = f.selection ? `${f.selection.kind}:${f.selection.id}` : '';
  return `${width}x${height}|${f.dpr}|${vp.width}x${vp.height}|${vp.pxPerSec}|${vp.scroll}|${vp.tablet}|${sel}`;
}

/**
 * The audio and visual rows carried from one scene to the next: typing in a cue, selecting one or
 * moving the ruler redraws the scene, but rarely what these rows show, and their waves and
 * pictures are most of a scene's cost. Scenes are drawn on two canvases in turn, so the last scene
 * is still there to copy a row from: the band of device pixels that the row's lane fills wholly,
 * right of the heads, holds everything the row draws and nothing else.
 */
export class ClipRows implements ClipRowCache {
  private last: Surface | null = null;
  private lastKeys = new Map<string, string>();
  private keys = new Map<string, string>();

  /** A scene starts; `last` holds the scene before it, if it is whole and of the same size. */
  begin(last: Surface | null): void {
    this.last = last;
    this.lastKeys = this.keys;
    this.keys = new Map();
  }

  paint(ctx: Ctx, f: Frame, row: Row, key: string, draw: (ctx: Ctx) => void): void {
    const { width } = ctx.canvas;
    const x0 = Math.ceil(headerWidth(f.vp) * f.dpr);
    const y0 = Math.ceil((row.y - 1) * f.dpr);
    const h = Math.floor((row.y + row.h + 1) * f.dpr) - y0;
    const bandKey = `${key}|${width}|${x0}|${y0}|${h}`;
    this.keys.set(row.kind, bandKey);
    if (!this.last || this.lastKeys.get(row.kind) !== bandKey || h <= 0 || width <= x0) return draw(ctx);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(this.last, x0, y0, width - x0, h, x0, y0, width - x0, h);
    ctx.restore();
  }

  /** The next scene draws every row (labels drawn before a face loaded keep the fallback face). */
  forget(): void {
    this.keys.clear();
  }
}

/** A rectangle of CSS pixels as the whole device pixels that hold it, within the canvas. */
function devicePixels(r: Rect, dpr: number, width: number, height: number): Rect {
  const x = Math.max(0, Math.floor(r.x * dpr));
  const y = Math.max(0, Math.floor(r.y * dpr));
  const right = Math.min(width, Math.ceil((r.x + r.w) * dpr));
  const bottom = Math.min(height, Math.ceil((r.y + r.h) * dpr));
  return { x, y, w: right - x, h: bottom - y };
}

export class LayeredPainter {
  /** The two canvases scenes are drawn on in turn; `shown` holds the current one. */
  private readonly surfaces: (Surface | null)[] = [null, null];
  private shown = -1;
  private key = '';
  readonly clipRows = new ClipRows();
  private readonly cueEdits = new CueTextEdits();
  /** How the last scene came about: drawn whole, or copied with edited cues drawn again. */
  lastScene: 'whole' | 'cues' = 'whole';

  /**
   * What the canvas holds after the last frame: the scene shown then, and where its overlay went
   * (device pixels). A frame over the same scene copies back only the scene under the last
   * overlay and the new one: during a scrub the page then changes two narrow strips and the
   * scrollbar, not the whole canvas.
   */
  private onCanvas: { canvas: object; width: number; height: number; scene: Surface; overlay: Rect[] } | null = null;

  constructor(private readonly parts: LayerParts = DRAW) {}

  /** Draws a frame on ctx; true when the scene had to be drawn again. */
  paint(ctx: Ctx, f: Frame, revision: number): boolean {
    const { width, height } = ctx.canvas;
    const view = viewKey(f, width, height);
    const key = `${revision}|${view}`;
    const fresh = key !== this.key || this.shown < 0;
    if (fresh) this.drawSceneLayer(f, width, height, key, view);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    const scene = this.shown >= 0 ? this.surfaces[this.shown]! : null;
    const overlay = this.parts.overlayRects(f).map((r) => devicePixels(r, f.dpr, width, height));
    const last = this.onCanvas;
    this.onCanvas = scene ? { canvas: ctx.canvas, width, height, scene, overlay } : null;
    const same = last?.canvas === ctx.canvas && last.scene === scene && last.width === width && last.height === height;
    if (!scene || !same) {
      if (scene) ctx.drawImage(scene, 0, 0);
      this.parts.overlay(ctx, f);
      return fresh;
    }
    // Outside these strips the canvas holds the scene as the last frame left it. The scrollbar
    // paints its whole band afresh, so it can be drawn again over itself.
    for (const r of [...last.overlay, ...overlay]) {
      if (r.w > 0 && r.h > 0) ctx.drawImage(scene, r.x, r.y, r.w, r.h, r.x, r.y, r.w, r.h);
    }
    this.parts.overlay(ctx, f);
    return fresh;
  }

  /** The next scene is drawn whole (labels drawn before a face loaded keep the fallback face). */
  forget(): void {
    this.clipRows.forget();
    this.cueEdits.forget();
  }

  private drawSceneLayer(f: Frame, width: number, height: number, key: string, view: string): void {
    const last = this.shown >= 0 ? this.surfaces[this.shown]! : null;
    const next = this.shown === 0 ? 1 : 0;
    let surface = this.surfaces[next];
    if (!surface || surface.width !== width || surface.height !== height) {
      if (surface && 'remove' in surface) surface.remove();
      surface = this.parts.surface(width, height);
      this.surfaces[next] = surface;
    }
    const sctx = surface.getContext('2d') as SurfaceCtx | null;
    this.key = '';
    this.shown = -1;
    if (!sctx) return;
    const same = last && last.width === width && last.height === height ? last : null;
    const g: Frame = { ...f, clipRows: this.clipRows, rowKeys: new Map() };
    const edited = this.cueEdits.diff(g, view);
    this.lastScene = 'cues';
    if (!same || !edited || !this.parts.cues(sctx as Ctx, g, edited, same)) {
      this.lastScene = 'whole';
      this.clipRows.begin(same);
      this.parts.scene(sctx as Ctx, g);
    }
    this.shown = next;
    this.key = key;
  }
}
