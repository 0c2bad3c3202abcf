// FFmpeg argument lists and filter graphs built from an export plan. Pure: the same plan, folder
// and encoder names always give the same command, so a golden table can pin a whole command line.
import { joinPath, platformClass } from '../model';
import type { EncoderSet } from '../host';
import type { ExportPlan, SoundEntry } from './plan';

/** Times and volumes in the graph and in -ss/-t carry exactly three decimals. */
export const fixed3 = (n: number): string => n.toFixed(3);

/** Shaves the last half millisecond off an enable window so back-to-back items never overlap. */
const ENABLE_EPS = 0.0005;

/**
 * The last moment of an enable window, three decimals rounded down. Rounding t − 0.0005 to the
 * nearest would follow its binary form (4.9995 gives 5.000, 6.0995 gives 6.099), so some clips
 * would share their boundary frame with the next one and others not.
 */
const windowEnd = (t: number): string => (Math.floor((t - ENABLE_EPS) * 1000 + 1e-6) / 1000).toFixed(3);

export const SUBS_LIST = 'subs.ffconcat';
export const BLANK_PNG = 'blank.png';
export const textPicture = (n: number): string => `text${n}.png`;

/** The decoder hint put before every video input; only the desktop platforms that have one. */
export function hwaccelArgs(cls = platformClass()): string[] {
  if (cls === 'win') return ['-hwaccel', 'd3d11va'];
  if (cls === 'mac') return ['-hwaccel', 'videotoolbox'];
  return [];
}

/** A growing command: arguments, filter chains and the next free input number. */
export interface Graph {
  args: string[];
  chains: string[];
  next: number;
}

function addInput(g: Graph, inputArgs: string[]): number {
  g.args.push(...inputArgs);
  return g.next++;
}

const seekedInput = (e: Pick<SoundEntry, 'in' | 'duration' | 'path'>): string[] => [
  '-ss',
  fixed3(e.in),
  '-t',
  fixed3(e.duration),
  '-i',
  e.path,
];

/**
 * Mixes the plan's sound into [aout]. Sound of a video clip is taken from the input already opened
 * for its picture when `visualInputs` is given. The mix never normalises, so a split clip keeps its
 * loudness on both sides; the limiter only guards sums and boosts.
 */
export function buildAudioMix(
  plan: Pick<ExportPlan, 'audios'>,
  g: Graph,
  offset: number,
  visualInputs?: readonly number[],
): boolean {
  const labels: string[] = [];
  plan.audios.forEach((c, i) => {
    const shared = c.fromVideo !== undefined && visualInputs ? visualInputs[c.fromVideo] : undefined;
    const input = shared ?? addInput(g, seekedInput(c));
    const delay = Math.round((c.start + offset) * 1000);
    g.chains.push(`[${input}:a]volume=${fixed3(c.volume)},adelay=${delay}:all=1[a${i}]`);
    labels.push(`[a${i}]`);
  });
  if (labels.length === 0) return false;
  const limiter = labels.length > 1 || plan.audios.some((c) => c.volume > 1) ? ',alimiter=limit=0.95:level=false' : '';
  g.chains.push(
    labels.length > 1
      ? `${labels.join('')}amix=inputs=${labels.length}:normalize=0:duration=longest${limiter}[aout]`
      : `[a0]anull${limiter}[aout]`,
  );
  return true;
}

export interface VideoGraphInput {
  folder: string;
  bandTop: number;
  hwaccel: readonly string[];
}

const enableWindow = (from: number, to: number): string => `enable='between(t,${fixed3(from)},${windowEnd(to)})'`;

function addVisuals(
  plan: ExportPlan,
  g: Graph,
  hwaccel: readonly string[],
  I: number,
): { last: string; inputs: number[] } {
  let last = 'bg';
  const inputs: number[] = [];
  plan.visuals.forEach((v, i) => {
    const video = v.kind === 'video';
    const n = addInput(g, video ? [...hwaccel, ...seekedInput(v)] : ['-i', v.path]);
    inputs.push(n);
    const matrix = v.inMatrix ? `:in_color_matrix=${v.inMatrix}` : '';
    const pts = video ? `,setpts=PTS-STARTPTS+${fixed3(v.start + I)}/TB` : '';
    g.chains.push(
      `[${n}:v]scale=${v.rect.w}:${v.rect.h}${matrix}:out_color_matrix=bt709:out_range=tv,setsar=1,format=yuv420p${pts}[vis${i}]`,
    );
    const eof = video ? ':eof_action=pass' : '';
    const window = enableWindow(v.start + I, v.start + v.duration + I);
    g.chains.push(`[${last}][vis${i}]overlay=${v.rect.x}:${v.rect.y}${eof}:${window}[v_vis${i}]`);
    last = `v_vis${i}`;
  });
  return { last, inputs };
}

function addTexts(plan: ExportPlan, g: Graph, folder: string, I: number, last: string): string {
  plan.texts.forEach((t, n) => {
    const k = addInput(g, ['-i', joinPath(folder, textPicture(n))]);
    g.chains.push(`[${k}:v]format=rgba,scale=out_color_matrix=bt709:out_range=tv,format=yuva420p[text${n}]`);
    g.chains.push(`[${last}][text${n}]overlay=0:0:format=yuv420:${enableWindow(t.start + I, t.end + I)}[v_text${n}]`);
    last = `v_text${n}`;
  });
  return last;
}

function addSubtitlesAndIntro(plan: ExportPlan, g: Graph, input: VideoGraphInput, I: number, last: string): void {
  const k = addInput(g, ['-f', 'concat', '-safe', '0', '-i', joinPath(input.folder, SUBS_LIST)]);
  const delay = I > 0 ? `,setpts=PTS+${fixed3(I)}/TB` : '';
  g.chains.push(`[${k}:v]format=rgba,scale=out_color_matrix=bt709:out_range=tv,format=yuva420p${delay}[subs]`);
  const out = plan.intro ? 'v_subs' : 'vout';
  g.chains.push(`[${last}][subs]overlay=0:${input.bandTop}:eof_action=pass:format=yuv420[${out}]`);
  if (!plan.intro) return;
  const { width: W, height: H } = plan;
  const c = addInput(g, ['-i', plan.intro.path]);
  g.chains.push(
    `[${c}:v]scale=${W}:${H}:force_original_aspect_ratio=decrease:out_color_matrix=bt709:out_range=tv,` +
      `pad=${W}:${H}:(ow-iw)/2:(oh-ih)/2:black,setsar=1,format=yuv420p[cover]`,
  );
  g.chains.push(`[v_subs][cover]overlay=0:0:enable='lt(t,${fixed3(I)})'[vout]`);
}

/** Length of the cover shown before the timeline starts. */
export const introSeconds = (plan: Pick<ExportPlan, 'intro'>): number => plan.intro?.seconds ?? 0;

/** Inputs and filter chains of the video command; whether it has sound. */
export function buildVideoGraph(plan: ExportPlan, input: VideoGraphInput): { graph: Graph; hasSound: boolean } {
  const I = introSeconds(plan);
  const g: Graph = { args: ['-hide_banner', '-y'], chains: [], next: 0 };
  const T = plan.duration + I;
  g.chains.push(`color=c=black:s=${plan.width}x${plan.height}:r=${plan.fps}:d=${fixed3(T)},format=yuv420p[bg]`);
  const visuals = addVisuals(plan, g, input.hwaccel, I);
  const last = addTexts(plan, g, input.folder, I, visuals.last);
  addSubtitlesAndIntro(plan, g, input, I, last);
  const hasSound = buildAudioMix(plan, g, I, visuals.inputs);
  return { graph: g, hasSound };
}

function videoEncoderArgs(plan: ExportPlan, enc: EncoderSet): string[] {
  const rate = `${plan.videoKbps}k`;
  if (plan.codec === 'hevc') return ['-c:v', enc.hevc, '-b:v', rate, '-tag:v', 'hvc1', '-pix_fmt', 'yuv420p'];
  const encoder = plan.hw ? enc.h264_hw : enc.h264;
  const preset = encoder === 'libx264' ? ['-preset', 'veryfast'] : [];
  return ['-c:v', encoder, '-b:v', rate, '-profile:v', 'high', '-pix_fmt', 'yuv420p', ...preset];
}

const PROGRESS_ARGS = ['-progress', 'pipe:1', '-nostats'];

/** The whole video command: graph, maps, encoders, BT.709 tags, progress on stdout. */
export function videoArgs(plan: ExportPlan, input: VideoGraphInput, enc: EncoderSet): string[] {
  const { graph, hasSound } = buildVideoGraph(plan, input);
  const T = plan.duration + introSeconds(plan);
  const args = [...graph.args, '-filter_complex', graph.chains.join(';'), '-map', '[vout]'];
  if (hasSound) args.push('-map', '[aout]');
  args.push('-t', fixed3(T), '-r', String(Math.round(plan.fps)), ...videoEncoderArgs(plan, enc));
  args.push('-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv');
  if (hasSound) args.push('-c:a', enc.aac, '-b:a', `${plan.audioKbps}k`, '-ar', String(Math.round(plan.audioRate)));
  args.push('-movflags', '+faststart', ...PROGRESS_ARGS, plan.out);
  return args;
}

export type AudioFormat = 'mp3' | 'aac' | 'wav';

function audioEncoderArgs(format: AudioFormat, kbps: number, aac: string): string[] {
  if (format === 'mp3') return ['-c:a', 'libmp3lame', '-b:a', `${kbps}k`];
  if (format === 'aac') return ['-c:a', aac, '-b:a', `${kbps}k`, '-movflags', '+faststart'];
  return ['-c:a', 'pcm_s16le'];
}

/**
 * The audio-file command, or null when the timeline has no sound. The file starts at timeline 0
 * (no intro) and is padded with silence to the whole timeline.
 */
export function audioFileArgs(
  plan: ExportPlan,
  out: string,
  format: AudioFormat,
  kbps: number,
  rate: number,
  aacEncoder: string,
): string[] | null {
  const g: Graph = { args: ['-hide_banner', '-y'], chains: [], next: 0 };
  if (!buildAudioMix(plan, g, 0)) return null;
  const D = fixed3(plan.duration);
  g.chains.push(`[aout]apad=whole_dur=${D}[afile]`);
  return [
    ...g.args,
    '-filter_complex',
    g.chains.join(';'),
    '-map',
    '[afile]',
    '-t',
    D,
    '-ac',
    '2',
    '-ar',
    String(Math.round(rate)),
    ...audioEncoderArgs(format, kbps, aacEncoder),
    ...PROGRESS_ARGS,
    out,
  ];
}
