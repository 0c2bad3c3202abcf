// The frames variant: each item's text drawn by the subtitle renderer on a black canvas, with the
// item's renderer tuning in force only while it is drawn.
import { writeFile } from '../host';
import { defaultSubtitleStyle, drawText, joinPath, setRendererTuning, type TextStyle } from '../model';
import type { FrameItem, SelfTestConfig } from './config';
import { errorMessage } from './runner';
import { FRAMES } from './texts';

function canvasPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(FRAMES.toBlob))), 'image/png'),
  );
}

async function renderItem(item: FrameItem, w: number, h: number, outDir: string): Promise<void> {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas 2d');
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, w, h);
  setRendererTuning(item.tuning ?? null);
  try {
    const style: TextStyle = { ...defaultSubtitleStyle(), ...(item.style as Partial<TextStyle>) };
    drawText(ctx, item.text, style, w, h);
  } finally {
    setRendererTuning(null);
  }
  const blob = await canvasPng(canvas);
  await writeFile(joinPath(outDir, `${item.name}.png`), new Uint8Array(await blob.arrayBuffer()));
}

export async function runFrames(config: SelfTestConfig, outDir: string, errors: string[]): Promise<number> {
  const frames = config.frames!;
  let count = 0;
  for (const item of frames.items) {
    const name = typeof item?.name === 'string' && item.name !== '' ? item.name : `#${count}`;
    try {
      if (typeof item.text !== 'string') throw new Error('text');
      // The name becomes a file name inside the output folder and nowhere else.
      if (/[\\/]/.test(name) || name === '..' || name === '.') throw new Error('name');
      await renderItem(item, frames.width, frames.height, outDir);
      count++;
    } catch (err) {
      errors.push(FRAMES.failed(name, errorMessage(err)));
    }
  }
  return count;
}
