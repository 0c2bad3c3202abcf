// Loaded into the application's page by bench/export-band-bench.ts: the band pictures of a draft
// with N distinct texts rendered through the page's own export environment, with the time of each
// phase (drawing, PNG encoding, writing) summed separately. The pictures can also be written one
// request each, as before they went in batches, to compare the two in one run.
import { newDraft } from '../../ui/model/draft';
import { planExport } from '../../ui/export/plan';
import { pageExportEnv } from '../../ui/export/env';
import { renderSubtitleBand } from '../../ui/export/video';
import type { ExportEnv, Surface } from '../../ui/export/run';

export interface BandRun {
  totalMs: number;
  encodeMs: number;
  /** The part of `encodeMs` spent carrying out the recorded drawing. */
  readMs: number;
  writeMs: number;
  /** Requests to the host. */
  writes: number;
  bytes: number;
  count: number;
}

/** The platform's own encoder, the one used before ours, for comparison in the same run. */
async function platformPng(ctx: CanvasRenderingContext2D): Promise<Uint8Array<ArrayBuffer>> {
  const blob = await new Promise<Blob>((resolve, reject) =>
    ctx.canvas.toBlob((b) => (b ? resolve(b) : reject()), 'image/png'),
  );
  return new Uint8Array(await blob.arrayBuffer());
}

const sizeOf = (b: Uint8Array | Blob): number => (b instanceof Blob ? b.size : b.byteLength);

async function run(distinct: number, folder: string, platform: boolean, oneByOne: boolean): Promise<BandRun> {
  const d = newDraft('band');
  const cues = Math.max(distinct, 1000);
  const step = 60 / cues;
  for (let i = 0; i < cues; i++) {
    d.cues.push({
      id: `c${i}`,
      start: i * step,
      end: (i + 0.9) * step,
      text: `第 ${i % distinct} 句：字幕校对的样例文字`,
    });
  }
  Object.assign(d.export, { res: 720, fps: 30 });
  const plan = planExport(d, `${folder}/out.mp4`);
  plan.duration = 60;
  const base = pageExportEnv();
  const sums = { encodeMs: 0, readMs: 0, writeMs: 0, bytes: 0, writes: 0 };
  const env: ExportEnv = {
    ...base,
    surface(w, h): Surface {
      const s = base.surface(w, h);
      return {
        ctx: s.ctx,
        async png(reach) {
          const t = performance.now();
          // A one-pixel read makes the engine carry out the drawing it has recorded, so that
          // drawing is timed apart from reading the picture back and encoding it.
          (s.ctx as unknown as CanvasRenderingContext2D).getImageData(0, 0, 1, 1);
          sums.readMs += performance.now() - t;
          const b = platform ? await platformPng(s.ctx as unknown as CanvasRenderingContext2D) : await s.png(reach);
          sums.encodeMs += performance.now() - t;
          return b;
        },
      };
    },
    async writeFile(path, bytes) {
      const t = performance.now();
      sums.bytes += sizeOf(bytes);
      await base.writeFile(path, bytes);
      sums.writeMs += performance.now() - t;
    },
    async writeFiles(files) {
      const t = performance.now();
      for (const f of files) sums.bytes += sizeOf(f.bytes);
      if (!oneByOne) await base.writeFiles(files);
      // As before batches: one request a picture, as many in flight as batches are.
      else for (const f of files) await base.writeFile(f.path, f.bytes);
      sums.writeMs += performance.now() - t;
      sums.writes += oneByOne ? files.length : 1;
    },
  };
  const t0 = performance.now();
  const r = await renderSubtitleBand(env, plan, folder, null);
  return { totalMs: performance.now() - t0, count: r.count, ...sums };
}

(window as unknown as { bandBench: typeof run }).bandBench = run;
