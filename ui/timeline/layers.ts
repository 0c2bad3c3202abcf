// The timeline in two layers: the scene (lanes, blocks, waves, pictures, heads) kept in a canvas
// of its own, and the playhead, guide and scrollbar drawn over a copy of it. During a scrub or
// playback only the playhead moves, and copying the scene back costs a fraction of drawing its
// thousands of shapes again.
import { drawOverlay, drawScene } from './draw';
import type { Ctx, Frame } from './draw';

type Surface = HTMLCanvasElement | OffscreenCanvas;
type SurfaceCtx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export interface LayerParts {
  scene(ctx: Ctx, f: Frame): void;
  overlay(ctx: Ctx, f: Frame): void;
  surface(width: number, height: number): Surface;
}

const newSurface = (width: number, height: number): Surface => {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
};

const DRAW: LayerParts = { scene: drawScene, overlay: drawOverlay, surface: newSurface };

/**
 * What the scene shows besides the draft's content: the view, the pixel ratio and the selection.
 * Changes of the content itself, of loaded waveforms and pictures, reach the key as the caller's
 * revision.
 */
function sceneKey(f: Frame, width: number, height: number, revision: number): string {
  const { vp } = f;
  const sel = f.selection ? `${f.selection.kind}:${f.selection.id}` : '';
  return `${revision}|${width}x${height}|${f.dpr}|${vp.width}x${vp.height}|${vp.pxPerSec}|${vp.scroll}|${vp.tablet}|${sel}`;
}

export class LayeredPainter {
  private surface: Surface | null = null;
  private key = '';

  constructor(private readonly parts: LayerParts = DRAW) {}

  /** Draws a frame on ctx; true when the scene had to be drawn again. */
  paint(ctx: Ctx, f: Frame, revision: number): boolean {
    const { width, height } = ctx.canvas;
    const key = sceneKey(f, width, height, revision);
    const fresh = key !== this.key || !this.surface;
    if (fresh) this.drawSceneLayer(f, width, height, key);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(this.surface!, 0, 0);
    this.parts.overlay(ctx, f);
    return fresh;
  }

  private drawSceneLayer(f: Frame, width: number, height: number, key: string): void {
    let surface = this.surface;
    if (!surface || surface.width !== width || surface.height !== height) {
      surface = this.parts.surface(width, height);
      this.surface = surface;
    }
    const sctx = surface.getContext('2d') as SurfaceCtx | null;
    this.key = '';
    if (!sctx) return;
    this.parts.scene(sctx as Ctx, f);
    this.key = key;
  }
}
