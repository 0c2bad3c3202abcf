// The export's outside world in the page: host commands and events, canvases encoded as PNG.
import { invoke, on, writeFile } from '../host';
import { hwaccelArgs } from './args';
import type { ExportEnv, Surface } from './run';

function canvasSurface(w: number, h: number): Surface {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw 'toBlob 失败';
  return {
    ctx,
    png: () => new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject()), 'image/png')),
  };
}

export function pageExportEnv(): ExportEnv {
  return {
    invoke,
    writeFile,
    onProgress: (cb) => on('ffmpeg-progress', (s) => typeof s === 'number' && cb(s)),
    surface: canvasSurface,
    now: () => performance.now(),
    hwaccel: hwaccelArgs(),
  };
}
