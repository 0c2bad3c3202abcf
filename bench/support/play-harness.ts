// Page side of the playback and cover benchmarks, run inside the host's own page (browser mode) so
// that decoding and file writes go through the real host. Its probes live on `window.kvPlay`.
import { invoke } from '../../ui/host';
import type { Draft } from '../../ui/model';
import { AudioEngine } from '../../ui/playback/engine';
import { Player } from '../../ui/playback/player';
import { decodeSpan } from '../../ui/playback/schedule';
import { renderCover, writeCoverPng } from '../../ui/cover/cover';
import { coverLayout, drawCover, type CoverContext } from '../../ui/cover/render';
import { hostMediaLoader } from '../../ui/cover/media';
import { store } from '../../ui/editor/frame';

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

  /** Fills a fresh engine's chunk cache with chunks 0…n-1; the bytes of samples it then holds. */
  async fill(path: string, n: number): Promise<number> {
    filled = new AudioEngine();
    let bytes = 0;
    for (let k = 0; k < n; k++) {
      const chunk = await filled.load(path, k);
      if (chunk) bytes += chunk.buf.length * chunk.buf.numberOfChannels * 4;
    }
    return bytes;
  },

  release(): void {
    filled = null;
  },

  /**
   * Milliseconds of `renderCover` alone, then of `writeCoverPng` (which renders the cover again
   * and writes cover.png in `dir`).
   */
  async cover(draft: Draft, dir: string): Promise<{ render: number; write: number }> {
    store.load({ dir, draft });
    let t0 = performance.now();
    await renderCover(draft);
    const render = performance.now() - t0;
    t0 = performance.now();
    await writeCoverPng();
    return { render, write: performance.now() - t0 };
  },

  /** Milliseconds of the same cover drawn with the frame decoded by the host's FFmpeg. */
  async coverByHost(draft: Draft): Promise<number> {
    const t0 = performance.now();
    const layout = coverLayout(draft)!;
    const canvas = document.createElement('canvas');
    canvas.width = layout.W;
    canvas.height = layout.H;
    await drawCover(canvas.getContext('2d') as CoverContext, layout, hostMediaLoader);
    await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    return performance.now() - t0;
  },
};

export type PlayProbes = typeof probes;
(window as unknown as { kvPlay: PlayProbes }).kvPlay = probes;
