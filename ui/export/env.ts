// The export's outside world in the page: host commands and events, canvases encoded as PNG.
import { invoke, on, writeFile, writeFiles } from '../host';
import { hwaccelArgs } from './args';
import { surfacePng } from './read-back';
import type { ExportEnv, Surface } from './run';

function canvasSurface(w: number, h: number): Surface {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  // Read back once per picture; the hint keeps the surface in memory rather than on the GPU.
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw 'toBlob 失败';
  return {
    ctx,
    // The pictures are text on a clear surface: our own encoder is many times quicker than the
    // platform's general one for them (see png.ts).
    png: async (reach) => surfacePng(ctx, w, h, reach),
  };
}

export function pageExportEnv(): ExportEnv {
  return {
    invoke,
    writeFile,
    writeFiles,
    onProgress: (cb) => on('ffmpeg-progress', (s) => typeof s === 'number' && cb(s)),
    surface: canvasSurface,
    now: () => performance.now(),
    hwaccel: hwaccelArgs(),
  };
}
