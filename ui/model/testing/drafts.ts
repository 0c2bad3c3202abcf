// Small builders for tests: a draft from only the parts a test cares about.
import { normalizeDraft } from '../draft';
import type { AudioClip, Draft, Material, VisualClip } from '../types';

export function mkDraft(parts: Partial<Draft> = {}): Draft {
  return normalizeDraft({ name: 't', ...parts });
}

export function mkClip(id: string, materialId: string, start: number, duration: number): VisualClip {
  return { id, materialId, start, in: 0, duration, volume: 1, muted: false, scale: 1, x: 0, y: 0 };
}

export function mkAudio(id: string, materialId: string, start: number, duration: number): AudioClip {
  const { scale: _s, x: _x, y: _y, ...clip } = mkClip(id, materialId, start, duration);
  return clip;
}

export function mkMaterial(id: string, size: number, kind: Material['kind'] = 'video', path = ''): Material {
  return { id, kind, name: `${id}.bin`, path, size, duration: 10 };
}
