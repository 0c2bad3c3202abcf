// A 6 s 720p export plan with nothing in it but what a test gives.
import { defaultSubtitleStyle } from '../../model';
import type { ExportPlan } from '../plan';

export function mkPlan(parts: Partial<ExportPlan> = {}): ExportPlan {
  return {
    visuals: [],
    audios: [],
    texts: [],
    cues: [],
    subStyle: defaultSubtitleStyle(),
    duration: 6,
    width: 1280,
    height: 720,
    fps: 30,
    videoKbps: 3000,
    codec: 'h264',
    hw: false,
    audioKbps: 192,
    audioRate: 48000,
    out: '/out/a.mp4',
    ...parts,
  };
}
