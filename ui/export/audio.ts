// The audio-file export: the timeline's mix, from timeline 0, padded with silence to its end.
import { audioFileArgs, type AudioFormat } from './args';
import type { ExportPlan } from './plan';
import { runFfmpegWithProgress, type ExportEnv } from './run';

export const NO_SOUND = '时间线上没有声音（或者都静音了）';

/** The file extension of each audio format. */
export const AUDIO_EXT: Readonly<Record<AudioFormat, string>> = { mp3: 'mp3', aac: 'm4a', wav: 'wav' };

export async function exportAudio(
  env: ExportEnv,
  plan: ExportPlan,
  out: string,
  format: AudioFormat,
  kbps: number,
  rate: number,
  onSeconds?: ((seconds: number) => void) | null,
): Promise<{ code: number; stderrTail: string }> {
  if (plan.audios.length === 0) throw NO_SOUND;
  const aac = format === 'aac' ? (await env.invoke('encoders')).aac : '';
  const args = audioFileArgs(plan, out, format, kbps, rate, aac);
  if (!args) throw NO_SOUND;
  const run = await runFfmpegWithProgress(env, args, onSeconds);
  return { code: run.code, stderrTail: run.stderr_tail };
}
