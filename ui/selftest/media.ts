// Measuring exported files with FFmpeg's own analysers: psnr, volumedetect and ffprobe.
import { invoke } from '../host';
import { bounded } from './io';

/** FFmpeg's analyses here read a few seconds of media: far less than this. */
const ANALYSIS_MS = 120_000;

/** The "average:" value of the psnr filter ("inf" for identical pictures); NaN when absent. */
export function parsePsnr(stderr: string): number {
  const m = /average:(inf|[-\d.]+)/.exec(stderr);
  if (!m) return NaN;
  return m[1] === 'inf' ? Infinity : Number(m[1]);
}

/** The "mean_volume: " value of volumedetect in dB; NaN when absent. */
export function parseMeanVolume(stderr: string): number {
  const m = /mean_volume: (-?inf|[-\d.]+) dB/.exec(stderr);
  if (!m) return NaN;
  return m[1]!.endsWith('inf') ? -Infinity : Number(m[1]);
}

export interface Probed {
  duration: number;
  streams: { codec_type?: string; codec_tag_string?: string; duration?: string | number; color_space?: string }[];
}

export async function probe(path: string): Promise<Probed> {
  const json = JSON.parse(await bounded(invoke('probe', { path }), ANALYSIS_MS, `ffprobe 超时：${path}`)) as {
    streams?: Probed['streams'];
    format?: { duration?: string | number };
  };
  return { duration: Number(json.format?.duration ?? NaN), streams: json.streams ?? [] };
}

async function analyse(args: string[]): Promise<string> {
  const r = await bounded(
    invoke('run_ffmpeg', { args: ['-hide_banner', '-nostats', ...args] }),
    ANALYSIS_MS,
    'ffmpeg 分析超时',
  );
  if (r.code !== 0) throw new Error(`ffmpeg ${r.code}: ${r.stderr_tail.slice(-300)}`);
  return r.stderr_tail;
}

const MATRICES: Readonly<Record<string, string>> = {
  bt709: 'bt709',
  smpte170m: 'bt601',
  bt470bg: 'bt601',
  smpte240m: 'smpte240m',
  bt2020nc: 'bt2020',
};

/** The matrix a video's YUV was made with, as the scale filter names it (bt601 when untagged). */
export async function colourMatrix(video: string): Promise<string> {
  const v = (await probe(video)).streams.find((s) => s.codec_type === 'video');
  return MATRICES[v?.color_space ?? ''] ?? 'bt601';
}

/**
 * PSNR between the frame of `video` at `at` seconds and the picture `png`, compared as the video's
 * YUV: the picture is converted with the video's own matrix, or the colours alone would differ.
 */
export async function framePsnr(video: string, at: number, png: string, w: number, h: number): Promise<number> {
  const matrix = await colourMatrix(video);
  const tail = await analyse([
    '-ss',
    at.toFixed(3),
    '-i',
    video,
    '-i',
    png,
    '-filter_complex',
    `[0:v]scale=${w}:${h},format=yuv420p,trim=end_frame=1[a];` +
      `[1:v]scale=${w}:${h}:out_color_matrix=${matrix}:out_range=tv,format=yuv420p[b];[a][b]psnr`,
    '-frames:v',
    '1',
    '-f',
    'null',
    '-',
  ]);
  return parsePsnr(tail);
}

/** Mean volume of `path` from `from` for `length` seconds, optionally through a filter first. */
export async function meanVolume(path: string, from: number, length: number, filter = ''): Promise<number> {
  const chain = filter ? `${filter},volumedetect` : 'volumedetect';
  const tail = await analyse([
    '-ss',
    from.toFixed(3),
    '-t',
    length.toFixed(3),
    '-i',
    path,
    '-vn',
    '-af',
    chain,
    '-f',
    'null',
    '-',
  ]);
  return parseMeanVolume(tail);
}

/** Cross-correlation lag between two sample runs, searched within ±maxLag. */
export function bestLag(a: Float32Array, b: Float32Array, maxLag: number): number {
  let best = 0;
  let bestScore = -Infinity;
  const n = Math.min(a.length, b.length);
  for (let lag = -maxLag; lag <= maxLag; lag++) {
    let s = 0;
    for (let i = Math.max(0, -lag); i < n && i + lag < n; i++) s += a[i]! * b[i + lag]!;
    if (s > bestScore) {
      bestScore = s;
      best = lag;
    }
  }
  return best;
}
