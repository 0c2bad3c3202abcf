// Media fixtures are made at test time by FFmpeg; this runs it quietly, overwriting its output.
import { execFileSync, spawnSync } from 'node:child_process';

export function ffmpeg(...args: string[]): void {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
}

export const probe = (file: string, entries: string): string =>
  execFileSync('ffprobe', ['-v', 'error', '-show_entries', entries, '-of', 'default=nw=1:nk=1', file])
    .toString()
    .trim();

/** Mean volume in dB of a stretch of a file's sound. */
export function meanVolume(file: string, from: number, length: number): number {
  const args = [
    '-hide_banner',
    '-ss',
    `${from}`,
    '-t',
    `${length}`,
    '-i',
    file,
    '-af',
    'volumedetect',
    '-f',
    'null',
    '-',
  ];
  const r = spawnSync('ffmpeg', args, { encoding: 'utf8' });
  return Number(/mean_volume: (-?[\d.]+) dB/.exec(r.stderr)![1]);
}

/** One RGB frame of a video at t, as raw bytes. */
export function frameAt(file: string, t: number, w: number, h: number): Buffer {
  return execFileSync(
    'ffmpeg',
    [
      '-hide_banner',
      '-loglevel',
      'error',
      '-ss',
      `${t}`,
      '-i',
      file,
      '-frames:v',
      '1',
      '-f',
      'rawvideo',
      '-pix_fmt',
      'rgb24',
      '-s',
      `${w}x${h}`,
      '-',
    ],
    { maxBuffer: 64 << 20 },
  );
}

/** PSNR in dB of a video's first frame against a picture of the same size. */
export function psnr(video: string, picture: string): number {
  const args = [
    '-hide_banner',
    '-i',
    video,
    '-i',
    picture,
    '-frames:v',
    '1',
    '-lavfi',
    '[0:v][1:v]scale2ref[a][b];[a][b]psnr',
    '-f',
    'null',
    '-',
  ];
  const r = spawnSync('ffmpeg', args, { encoding: 'utf8' });
  const m = /average:(inf|[\d.]+)/.exec(r.stderr);
  return m![1] === 'inf' ? Infinity : Number(m![1]);
}

/** PSNR in dB between two raw RGB pictures of the same size, over rows [top, bottom) of `width`. */
export function rawPsnr(a: Buffer, b: Buffer, width: number, top = 0, bottom = a.length / (3 * width)): number {
  let sum = 0;
  const [from, to] = [top * width * 3, bottom * width * 3];
  for (let i = from; i < to; i++) sum += (a[i]! - b[i]!) ** 2;
  const mse = sum / (to - from);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

/**
 * The waveform file the host would write for a sound: one byte per 10 ms, the peak of its 80
 * samples at 8 kHz mono scaled to 0–255, made here so a seeded draft draws its waveform.
 */
export function waveformOf(file: string): Uint8Array {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-ac', '1', '-ar', '8000', '-f', 's16le', '-'], {
    maxBuffer: 1 << 30,
  });
  const pcm = new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1);
  const points = new Uint8Array(Math.ceil(pcm.length / 80));
  for (let p = 0; p < points.length; p++) {
    let peak = 0;
    for (let i = p * 80; i < Math.min(pcm.length, (p + 1) * 80); i++) peak = Math.max(peak, Math.abs(pcm[i]!));
    points[p] = Math.floor((peak * 255) / 32768);
  }
  return points;
}
