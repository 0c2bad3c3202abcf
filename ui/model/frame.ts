// Frame geometry shared by the stage, the cover and the export, so that they agree to the pixel.
import type { Material, VisualClip } from './types';

export interface FrameSize {
  W: number;
  H: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** v halved, rounded half up, doubled: encoders want even sizes. */
export function even(v: number): number {
  return Math.round(v / 2) * 2;
}

function ratioParts(ratio: string): [number, number] {
  const [n, r] = ratio.split(':').map(Number);
  return n! > 0 && r! > 0 && Number.isFinite(n) && Number.isFinite(r) ? [n!, r!] : [16, 9];
}

/** `res` is the shorter side. A ratio that does not parse counts as 16:9. */
export function frameSize(ratio: string, res: number): FrameSize {
  const [n, r] = ratioParts(ratio);
  return n >= r ? { W: even((res * n) / r), H: res } : { W: res, H: even((res * r) / n) };
}

/** Where a visual clip's picture lands on a W×H frame: fitted inside, scaled, centred on x, y. */
export function clipRect(
  material: Pick<Material, 'width' | 'height'> | null | undefined,
  clip: Pick<VisualClip, 'scale' | 'x' | 'y'>,
  W: number,
  H: number,
): Rect {
  const iw = material?.width || W;
  const ih = material?.height || H;
  const f = Math.min(W / iw, H / ih) * (clip.scale ?? 1);
  const w = Math.max(2, even(iw * f));
  const h = Math.max(2, even(ih * f));
  const cx = W / 2 + ((clip.x ?? 0) * W) / 2;
  const cy = H / 2 - ((clip.y ?? 0) * H) / 2;
  return { x: Math.round(cx - w / 2), y: Math.round(cy - h / 2), w, h };
}
