// Page side of the playback and cover benchmarks, run inside the host's own page (browser mode) so
// that decoding and file writes go through the real host. Its probes live on `window.kvPlay`.
import { invoke } from '../../ui/host';
import type { Draft } from '../../ui/model';
import { AudioEngine, browserEngineEnv } from '../../ui/playback/engine';
import { Player } from '../../ui/playback/player';
import { decodeSpan } from '../../ui/playback/schedule';
import { coverProbes } from './cover-probes';

// The moment the engine hands the first sample of a start to the audio system.
let onStart: ((at: number) => void) | null = null;
const realStart = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (...args: Parameters<typeof realStart>) {
  const at = performance.now();
  onStart?.(at);
  onStart = null;
  return realStart.apply(this, args);
};

let player: Player | null = null;
let engine: AudioEngine | null = null;
// Kept reachable so that the chunks it holds stay on the heap while it is measured.
let filled: AudioEngine | null = null;
// The answers kept by `answers`, reachable until `release`.
const held: { answers: ArrayBuffer[] | null } = { answers: null };

/** Interleaved stereo samples as `decode_pcm` answers them, for `duration` seconds of a tone. */
function madeSamples(duration: number): ArrayBuffer {
  const floats = new Float32Array(2 * Math.round(duration * 48000));
  for (let i = 0; i < floats.length; i++) floats[i] = 0.25 * Math.sin((2 * Math.PI * 440 * (i >> 1)) / 48000);
  return floats.buffer;
}

const probes = {
  /** Starts playing the draft at 0, its sound running. */
  async play(draft: Draft): Promise<string> {
    engine = new AudioEngine();
    player = new Player(engine, { draft: () => draft, selected: () => null, tablet: false });
    await player.play();
    return new AudioContext().state;
  },

  /** Milliseconds from `seek(t)` to the first sample scheduled. */
  async seek(t: number): Promise<number> {
    const started = new Promise<number>((resolve) => (onStart = resolve));
    const t0 = performance.now();
    player!.seek(t);
    return (await started) - t0;
  },

  /** Waits for chunk k of a file in the playing engine (the prefetch after a seek), so nothing else decodes. */
  async settle(path: string, k: number): Promise<void> {
    await engine!.load(path, k);
  },

  /** Milliseconds of the bare host decode of chunk k, as the engine asks for it. */
  async decode(path: string, k: number): Promise<number> {
    const span = decodeSpan(k);
    const t0 = performance.now();
    await invoke('decode_pcm', { path, start: span.start, duration: span.duration });
    return performance.now() - t0;
  },

  /**
   * Fills a fresh engine's chunk cache with chunks 0…n-1; the bytes of samples it then holds. From
   * the host, or with samples of the same size made in the page, which leaves the host's answers
   * (and what the page's transport keeps for them) out of the measure.
   */
  async fill(path: string, n: number, from: 'host' | 'page' = 'host'): Promise<number> {
    const env = browserEngineEnv();
    if (from === 'page') env.decode = async ({ duration }) => madeSamples(duration);
    filled = new AudioEngine(env);
    let bytes = 0;
    for (let k = 0; k < n; k++) {
      const chunk = await filled.load(path, k);
      if (chunk) bytes += chunk.buf.length * chunk.buf.numberOfChannels * 4;
    }
    return bytes;
  },

  /** The host's answers for chunks 0…n-1, kept as they come (no cache); their bytes. */
  async answers(path: string, n: number): Promise<number> {
    const kept: ArrayBuffer[] = [];
    for (let k = 0; k < n; k++) {
      const span = decodeSpan(k);
      kept.push(await invoke('decode_pcm', { path, start: span.start, duration: span.duration }));
    }
    held.answers = kept;
    return kept.reduce((sum, b) => sum + b.byteLength, 0);
  },

  release(): void {
    filled = null;
    held.answers = null;
  },

  ...coverProbes,
};

export type PlayProbes = typeof probes;
(window as unknown as { kvPlay: PlayProbes }).kvPlay = probes;
