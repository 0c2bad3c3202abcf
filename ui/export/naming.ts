// Names and numbers the export dialog shows: the safe title, the output files, the duration and
// size texts, the run card. Pure.
import { formatClock, frameSize, joinPath, type Draft, type ExportSettings } from '../model';
import { AUDIO_EXT } from './audio';
import { videoKbpsFor } from './plan';

const RESERVED = /^(con|prn|aux|nul|com\d|lpt\d)$/i;

/** The export title made safe as a file and folder name on every desktop system. */
export function exportFileName(text: string): string {
  // eslint-disable-next-line no-control-regex
  let name = text.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_');
  name = name
    .trim()
    .replace(/^\.+/, '')
    .replace(/[. ]+$/, '');
  if (RESERVED.test(name)) name += '_';
  return name || '导出';
}

export interface OutputPaths {
  folder: string;
  video: string;
  cover: string;
  audio: string;
  subtitles: string;
}

export function outputPaths(base: string, name: string, e: ExportSettings): OutputPaths {
  const folder = joinPath(base, name);
  const file = (suffix: string) => joinPath(folder, name + suffix);
  return {
    folder,
    video: file(`.${e.format}`),
    cover: file('-封面.jpg'),
    audio: file(`.${AUDIO_EXT[e.audioFormat]}`),
    subtitles: file(`.${e.subtitleFormat}`),
  };
}

/** "1 时 0 分 0 秒", "1 分 15 秒", "5 秒". */
export function formatDuration(seconds: number): string {
  const t = Math.round(seconds);
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  return `${h > 0 ? `${h} 时 ` : ''}${h > 0 || m > 0 ? `${m} 分 ` : ''}${t % 60} 秒`;
}

export function formatEstimate(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(2)} GB`;
  return `${Math.max(1, Math.round(bytes / 1e6))} MB`;
}

/** Bytes the chosen outputs will take, roughly: the video (with its sound), else the audio file. */
export function estimateBytes(e: ExportSettings, duration: number): number {
  if (e.video) return ((videoKbpsFor(e) + e.audioKbps) * 1000 * duration) / 8;
  if (e.audio)
    return e.audioFormat === 'wav' ? e.audioFileRate * 4 * duration : (e.audioFileKbps * 1000 * duration) / 8;
  return 0;
}

export const resLabel = (res: number): string => (res === 1440 ? '2K' : res === 2160 ? '4K' : `${res}P`);

/** The summary under the form: the duration and, when something has a size, the estimate. */
export function summaryText(e: ExportSettings, duration: number): string {
  const size = estimateBytes(e, duration);
  return `时长：${formatDuration(duration)}${size ? ` | 大小：${formatEstimate(size)}（估计）` : ''}`;
}

/** Label/value pairs of the run card. */
export function runCardPairs(draft: Draft, name: string, duration: number): [string, string][] {
  const e = draft.export;
  const pairs: [string, string][] = [
    ['作品名称', name],
    ['时长', formatDuration(duration)],
  ];
  if (e.video) {
    const r = videoKbpsFor(e);
    const { W, H } = frameSize(draft.ratio, e.res);
    const hevc = e.codec === 'hevc';
    pairs.push(
      ['大小', `${formatEstimate(((r + e.audioKbps) * 1000 * duration) / 8)}（估计）`],
      ['分辨率', `${resLabel(e.res)}(${W}*${H})`],
      ['码率', `${r}Kbps`],
      ['编码', `${hevc ? 'HEVC' : 'H.264'}${e.hwEncode || hevc ? '（硬件）' : ''}`],
      ['格式', e.format.toUpperCase()],
      ['色彩空间', 'Rec.709 SDR'],
      ['帧率', `${e.fps}fps`],
    );
  } else if (e.audio) {
    pairs.push(
      ['格式', e.audioFormat === 'aac' ? 'AAC（.m4a）' : e.audioFormat.toUpperCase()],
      ['采样率', `${e.audioFileRate} Hz`],
    );
  } else {
    pairs.push(['格式', e.subtitleFormat.toUpperCase()]);
  }
  return pairs;
}

/** The position the progress bar stands for, as a clock. */
export const progressClock = (progress: number, duration: number): string => formatClock(progress * duration);

/** The last three lines of FFmpeg's error output, joined with a space. */
export function lastLines(tail: string, n = 3): string {
  return tail.split('\n').slice(-n).join(' ');
}
