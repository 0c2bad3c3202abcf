// Browser side of the renderer tests and benchmark: the model's renderer on real canvases, plus
// small pixel probes whose answers cross back to node as plain records.
import {
  drawText,
  layoutText,
  loadEmbeddedFont,
  setPlatformClass,
  textBox,
  type PlatformClass,
  type TextStyle,
} from '../../ui/model/index';
import { pageExportEnv } from '../../ui/export/env';
import { mkPlan } from '../../ui/export/testing/plan';
import { encodePng } from '../../ui/export/png';
import type { ExportEnv } from '../../ui/export/run';
import { renderSubtitleBand } from '../../ui/export/video';

export interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
  count: number;
}

/** Which pixels a probe counts: any ink, or ink whose colour is mostly one channel. */
export type Ink = 'any' | 'red' | 'green' | 'blue';

function canvas(W: number, H: number): CanvasRenderingContext2D {
  const c = document.createElement('canvas');
  c.width = W;
  c.height = H;
  return c.getContext('2d', { willReadFrequently: true })!;
}

function matches(d: Uint8ClampedArray, i: number, ink: Ink): boolean {
  if (d[i + 3]! < 128) return false;
  if (ink === 'any') return true;
  const ch = { red: 0, green: 1, blue: 2 }[ink];
  return d[i + ch]! > 128 && [0, 1, 2].every((k) => k === ch || d[i + k]! < 100);
}

function scan(ctx: CanvasRenderingContext2D, pick: (d: Uint8ClampedArray, i: number) => boolean): Bounds | null {
  const { width: W, height: H } = ctx.canvas;
  const d = ctx.getImageData(0, 0, W, H).data;
  const b: Bounds = { left: W, top: H, right: -1, bottom: -1, count: 0 };
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (!pick(d, (y * W + x) * 4)) continue;
      b.count++;
      b.left = Math.min(b.left, x);
      b.right = Math.max(b.right, x + 1);
      b.top = Math.min(b.top, y);
      b.bottom = Math.max(b.bottom, y + 1);
    }
  }
  return b.count ? b : null;
}

function drawn(text: string, style: TextStyle, W: number, H: number): CanvasRenderingContext2D {
  const ctx = canvas(W, H);
  drawText(ctx, text, style, W, H);
  return ctx;
}

/** One band picture of the export: its reach, the surface read whole, and the file as written. */
export interface BandPicture {
  reach: { x: number; y: number; w: number; h: number } | null | undefined;
  width: number;
  height: number;
  /** The PNG of the whole surface read back, as pictures were made before reaches. */
  whole: string;
  written: string;
}

const base64 = (bytes: Uint8Array) => btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''));

/** The band pictures of the export for one subtitle per text, drawn and written as it does. */
async function exportBands(texts: string[], style: TextStyle, W: number, H: number): Promise<BandPicture[]> {
  const page = pageExportEnv();
  const pictures: BandPicture[] = [];
  const written: Uint8Array[] = [];
  const env: ExportEnv = {
    ...page,
    surface(w, h) {
      const s = page.surface(w, h);
      const ctx = s.ctx as unknown as CanvasRenderingContext2D;
      return {
        ctx: s.ctx,
        png(reach) {
          const whole = encodePng(ctx.getImageData(0, 0, w, h).data, w, h);
          pictures.push({ reach, width: w, height: h, whole: base64(whole), written: '' });
          return s.png(reach);
        },
      };
    },
    writeFiles: async (files) => void written.push(...files.map((f) => f.bytes as Uint8Array)),
  };
  const cues = texts.map((text, i) => ({ id: `c${i}`, start: i, end: i + 1, text }));
  await renderSubtitleBand(
    env,
    mkPlan({ cues, subStyle: style, width: W, height: H, duration: texts.length }),
    '/t',
    null,
  );
  for (const [i, bytes] of written.entries()) pictures[i]!.written = base64(bytes);
  return pictures;
}

const kv = {
  exportBands,
  setPlatform: (cls: PlatformClass) => setPlatformClass(cls),
  loadFont: (url: string) => loadEmbeddedFont(url),
  layout: (text: string, style: TextStyle, W: number, H: number) => layoutText(canvas(1, 1), text, style, W, H),
  textBox: (text: string, style: TextStyle, W: number, H: number) => textBox(canvas(1, 1), text, style, W, H),
  measure: (font: string, text: string) => {
    const ctx = canvas(1, 1);
    ctx.font = font;
    return ctx.measureText(text).width;
  },

  /** Ink of drawText. */
  bounds: (text: string, style: TextStyle, W: number, H: number, ink: Ink = 'any') =>
    scan(drawn(text, style, W, H), (d, i) => matches(d, i, ink)),

  /** Ink of the first line filled once at the place drawText puts it: glyphs with no extra ink. */
  plainBounds: (text: string, style: TextStyle, W: number, H: number) => {
    const ctx = canvas(W, H);
    const l = layoutText(ctx, text, style, W, H);
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = style.color;
    ctx.fillText(l.lines[0]!, l.cx - l.widths[0]! / 2, l.cy - l.h / 2 + l.lineH / 2);
    return scan(ctx, (d, i) => matches(d, i, 'any'));
  },

  /** Pixels whose opacity differs by half or more between two styles. */
  diffBounds: (text: string, a: TextStyle, b: TextStyle, W: number, H: number) => {
    const da = drawn(text, a, W, H).getImageData(0, 0, W, H).data;
    return scan(drawn(text, b, W, H), (d, i) => Math.abs(d[i + 3]! - da[i + 3]!) >= 128);
  },

  alphaAt: (text: string, style: TextStyle, W: number, H: number, x: number, y: number) =>
    drawn(text, style, W, H).getImageData(x, y, 1, 1).data[3]!,

  /** Mean ink position of the left and right thirds of the ink box. */
  thirds: (text: string, style: TextStyle, W: number, H: number) => {
    const ctx = drawn(text, style, W, H);
    const b = scan(ctx, (d, i) => matches(d, i, 'any'))!;
    const d = ctx.getImageData(0, 0, W, H).data;
    const third = (b.right - b.left) / 3;
    const mean = (x0: number, x1: number) => {
      let sx = 0;
      let sy = 0;
      let n = 0;
      for (let y = b.top; y < b.bottom; y++) {
        for (let x = Math.floor(x0); x < x1; x++) {
          if (d[(y * W + x) * 4 + 3]! < 128) continue;
          sx += x;
          sy += y;
          n++;
        }
      }
      return { x: sx / n, y: sy / n };
    };
    return { left: mean(b.left, b.left + third), right: mean(b.right - third, b.right) };
  },

  /** One layout and draw on a reused frame, for the benchmark. */
  bench: (text: string, style: TextStyle, W: number, H: number, rounds: number) => {
    const ctx = canvas(W, H);
    const times: number[] = [];
    for (let r = 0; r < rounds; r++) {
      const t0 = performance.now();
      ctx.clearRect(0, 0, W, H);
      layoutText(ctx, text, style, W, H);
      drawText(ctx, text, style, W, H);
      ctx.getImageData(0, 0, 1, 1);
      times.push(performance.now() - t0);
    }
    return times;
  },
};

export type Harness = typeof kv;
(window as unknown as { kv: Harness }).kv = kv;
