// The main variant's playback steps: the clock's pace, the cue highlight, late chunks, the replay
// stop, and the joins between decoded chunks.
import { invoke } from '../host';
import { cueIndexAt } from '../model';
import { selection, store } from '../editor/frame';
import { decodeChunk, type ChannelSink } from '../playback/pcm';
import { AUDIO } from '../playback/schedule';
import { audioEngine, player, replayCue } from '../playback/wire';
import { bestLag } from './media';
import { bounded, sleep, waitUntil } from './io';
import type { MainCtx } from './main';
import { MAIN } from './texts';

const PLAY_MS = 1500;
const SETTLE_MS = 1000;
const SAMPLE_MS = 10;
const JOINS = [60, 120, 300];
const JOIN_WINDOW = 4800;
const MAX_LAG = 2400;
const DECODE_MS = 60_000;

export async function playback(ctx: MainCtx): Promise<void> {
  const { run } = ctx;
  player.pause();
  player.seek(ctx.previewAt);
  const lateBefore = player.lateStarts;
  await player.play();
  // An output starting up runs ahead of real time while it fills its buffer (a few hundred
  // milliseconds over PulseAudio, longer on a busy machine): the pace is measured after that.
  await sleep(SETTLE_MS);
  // The output clock moves in steps of tens of milliseconds on some systems: the rate is the
  // slope of many readings, not of the first and the last.
  const wall: number[] = [];
  const media: number[] = [];
  const w0 = performance.now();
  while (performance.now() - w0 < PLAY_MS) {
    wall.push((performance.now() - w0) / 1000);
    media.push(player.time);
    await sleep(SAMPLE_MS);
  }
  const t1 = player.time;
  const rate = slope(wall, media);
  const i = cueIndexAt(store.draft.cues, t1);
  const row = document.querySelector('.cue-space li.on input');
  const highlighted = i < 0 || (row instanceof HTMLInputElement && row.value === store.draft.cues[i]!.text);
  const late = player.lateStarts - lateBefore;
  player.pause();
  run.measure('playbackRate', Number(rate.toFixed(4)));
  run.measure('lateChunks', late);
  run.check(rate >= 0.97 && rate <= 1.03, MAIN.rate(rate));
  run.check(highlighted, MAIN.highlight);
  run.check(late === 0, MAIN.late(late));
}

/** Least-squares slope of y over x. */
export function slope(x: readonly number[], y: readonly number[]): number {
  const n = x.length;
  const mx = x.reduce((a, b) => a + b, 0) / n;
  const my = y.reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  for (let i = 0; i < n; i++) {
    num += (x[i]! - mx) * (y[i]! - my);
    den += (x[i]! - mx) ** 2;
  }
  return num / den;
}

export async function replay(ctx: MainCtx): Promise<void> {
  const cues = store.draft.cues;
  const i = Math.max(0, cueIndexAt(cues, ctx.previewAt));
  const cue = cues[i];
  if (!cue) throw new Error('没有字幕');
  selection.set({ kind: 'cue', id: cue.id });
  // The player's time at the moment it stops, before the playhead is put on the stop time.
  // The sound ends at the end the engine was given, else where the player stopped it.
  let stoppedAt = NaN;
  let end = Infinity;
  const off0 = player.onState((playing) => {
    if (!playing) stoppedAt = Math.min(player.t, end);
  });
  try {
    replayCue();
    await waitUntil(() => player.playing, 5000, '重听没有开始', 20);
    const running = (): boolean => {
      if (player.playing) end = audioEngine.endTime;
      return !player.playing;
    };
    await waitUntil(running, (cue.end - cue.start) * 1000 + 10_000, '重听没有停下', 20);
  } finally {
    off0();
  }
  const off = stoppedAt - cue.end;
  ctx.run.measure('replayOffset', Number(off.toFixed(4)));
  ctx.run.check(Math.abs(off) <= 0.01, MAIN.replay(off));
  selection.clear();
}

class Samples implements ChannelSink {
  readonly left: Float32Array;
  private readonly right: Float32Array;
  constructor(frames: number) {
    this.left = new Float32Array(frames);
    this.right = new Float32Array(frames);
  }
  getChannelData(channel: number): Float32Array {
    return channel === 0 ? this.left : this.right;
  }
}

export async function chunkJoin(ctx: MainCtx): Promise<void> {
  const audio = ctx.audio;
  if (!audio) throw new Error('没有音频');
  const decode = (a: { path: string; start: number; duration: number }) => invoke('decode_pcm', a);
  const bad: string[] = [];
  const lags: Record<string, number> = {};
  for (const t of JOINS.filter((j) => j + 1 < audio.duration)) {
    const k = t / AUDIO.chunk;
    const [before, after] = await bounded(
      Promise.all([
        decodeChunk(decode, (n) => new Samples(n), audio.path, k - 1),
        decodeChunk(decode, (n) => new Samples(n), audio.path, k),
      ]),
      DECODE_MS,
      'decode_pcm 超时',
    );
    if (!before || !after) {
      bad.push(`${t}s 没有解码出来`);
      continue;
    }
    // The last samples before the join in the earlier chunk, and the same time in the later
    // chunk's lead-in: equal when the two decodes line up.
    const endA = Math.round((before.lead + AUDIO.chunk) * AUDIO.rate);
    const a = before.buf.left.subarray(endA - JOIN_WINDOW, endA);
    const startB = Math.round(after.lead * AUDIO.rate);
    const b = after.buf.left.subarray(startB - JOIN_WINDOW, startB);
    const lag = bestLag(a, b, MAX_LAG);
    lags[`${t}`] = lag;
    if (Math.abs(lag) > 2) bad.push(`${t}s 偏 ${lag} 个采样`);
  }
  ctx.run.measure('chunkLags', lags);
  ctx.run.check(bad.length === 0, MAIN.chunkJoin(bad.join('，')));
}
