// The sound engine: the one place that touches the audio system. Its output clock is the master
// clock of the playhead. Chunks are scheduled ahead on that clock (the page's timers may stall,
// the audio system does not), and a generation number makes every late answer of an older start
// harmless.
import { invoke } from '../host';
import { ChunkCache, decodeChunk, stretchHere, type Chunk, type DecodePcm, type Stretcher } from './pcm';
import { pageStretcher } from './stretch-thread';
import { AUDIO, engineNow, placeSegment, preloadChunk, windowChunks, type Anchor, type SoundSource } from './schedule';

type Timer = ReturnType<typeof setInterval>;

const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

function makeContext(): AudioContext {
  // A page may say what kind of sound it makes where the platform knows the idea.
  const session = (navigator as Navigator & { audioSession?: { type: string } }).audioSession;
  if (session) session.type = 'playback';
  return new AudioContext({ sampleRate: AUDIO.rate, latencyHint: 'interactive' });
}

/** What the engine takes from the page: the audio system, the host's decoder and the clocks. */
export interface EngineEnv {
  makeContext(): AudioContext;
  makeBuffer(frames: number): AudioBuffer;
  decode: DecodePcm;
  /** Stretches chunks played away from 1× (the page's own thread when not given). */
  stretch?: Stretcher;
  /** Milliseconds, for the page's own clock when there is no sound output. */
  monotonic(): number;
  sleep(ms: number): Promise<void>;
}

export const browserEngineEnv = (): EngineEnv => ({
  makeContext,
  makeBuffer: (frames) => new AudioBuffer({ numberOfChannels: 2, length: frames, sampleRate: AUDIO.rate }),
  decode: (args) => invoke('decode_pcm', args),
  stretch: pageStretcher(),
  monotonic: () => performance.now(),
  sleep,
});

export class AudioEngine {
  constructor(private readonly env: EngineEnv = browserEngineEnv()) {}

  private ctx: AudioContext | null = null;
  private cache: ChunkCache<Chunk<AudioBuffer>> = this.newCache();
  private gains = new Map<string, GainNode>();
  private scheduled = new Set<string>();
  private nodes = new Set<AudioBufferSourceNode>();
  private sources: SoundSource[] = [];
  private anchor: Anchor | null = null;
  private baseT = 0;
  private generation = 0;
  private timer: Timer | null = null;
  /** Chunks that began more than 20 ms after their time. */
  lateStarts = 0;
  lastStartMs = 0;
  /** Timeline seconds per second; chunks are decoded at this pace with their pitch kept. */
  private speed = 1;

  setSpeed(speed: number): void {
    if (speed === this.speed) return;
    this.speed = speed;
    this.cache = this.newCache();
  }

  private newCache(): ChunkCache<Chunk<AudioBuffer>> {
    return new ChunkCache((path, k) => {
      const speed = this.speed;
      return decodeChunk(
        this.env.decode,
        (n) => this.env.makeBuffer(n),
        path,
        k,
        speed,
        this.env.stretch ?? stretchHere,
      );
    });
  }

  /** Output-clock time at which every sound of this run ends (a replayed cue's end). */
  private endCtx = Infinity;

  /**
   * Ends the sound at timeline time t, sample-exact on the output clock: the output's clock moves
   * in steps of tens of milliseconds on some systems, so a stop made when the clock is read
   * past t would be heard that much late.
   */
  setEnd(t: number): void {
    const a = this.anchor;
    if (!a || !this.ctx) return;
    this.endCtx = a.baseCtx + (t - a.baseT) / a.speed;
    for (const node of this.nodes) node.stop(Math.max(this.ctx.currentTime, this.endCtx));
  }

  /** The timeline time the sound was set to end at; Infinity without an end. */
  get endTime(): number {
    const a = this.anchor;
    return a && Number.isFinite(this.endCtx) ? a.baseT + (this.endCtx - a.baseCtx) * a.speed : Infinity;
  }

  get started(): boolean {
    return this.anchor !== null;
  }

  /** Without a running output the page's own clock keeps the playhead going, silently. */
  private silent = false;

  private clock(): number {
    return this.ctx && !this.silent ? this.ctx.currentTime : this.env.monotonic() / 1000;
  }

  now(): number {
    return engineNow(this.anchor, this.baseT, this.clock());
  }

  /** Starts the sound at timeline time t; resolves once it runs (or a newer start took over). */
  async start(t: number, sources: readonly SoundSource[]): Promise<void> {
    this.stop();
    const g = this.generation;
    const began = this.env.monotonic();
    this.sources = sources.map((s) => ({ ...s }));
    this.baseT = t;
    // The first chunks decode while the output wakes: both take hundreds of milliseconds on a
    // busy machine, and one after the other they would add up.
    this.preload(t);
    const ctx = await this.wake();
    if (g !== this.generation) return;
    this.silent = ctx?.state !== 'running';
    if (!this.silent) await this.firstSound(this.preload(t));
    if (g !== this.generation) return;
    this.anchor = { baseT: t, baseCtx: this.clock() + AUDIO.startOffset, speed: this.speed };
    this.lastStartMs = this.env.monotonic() - began;
    this.schedule();
    this.timer = setInterval(() => this.schedule(), AUDIO.periodMs);
  }

  /** The chunks under the playhead at t, asked for (the cache shares a decode already under way). */
  private preload(t: number): Promise<unknown>[] {
    const loads: Promise<unknown>[] = [];
    for (const src of this.sources) {
      const k = preloadChunk(src, t);
      if (k !== null) loads.push(this.cache.load(src.path, k));
    }
    return loads;
  }

  /**
   * Waits for the first chunks: all of them, or once the preload wait has run out, the first one
   * with sound (or the last to fail). The clock starts with the sound, so what is heard first is the
   * media at the playhead, however slow the decoder: a start cut at the front would skip it. A
   * source still decoding then joins late, in step with the others. A decoder that never answers
   * holds the playhead no longer than the longer wait.
   */
  private async firstSound(loads: Promise<unknown>[]): Promise<void> {
    if (loads.length === 0) return;
    const all = Promise.all(loads);
    const one = new Promise<unknown>((resolve) => {
      for (const load of loads) void load.then((chunk) => chunk && resolve(chunk));
      void all.then(resolve);
    });
    const late = () => Promise.race([one, this.env.sleep(AUDIO.firstSoundWaitMs)]);
    await Promise.race([all, this.env.sleep(AUDIO.preloadWaitMs).then(late)]);
  }

  /** The output, running: one more try with a fresh one when it will not resume. */
  private async wake(): Promise<AudioContext | null> {
    try {
      this.ctx ??= this.env.makeContext();
      if (await this.resume(this.ctx)) return this.ctx;
      void this.ctx.close().catch(() => undefined);
      this.gains.clear();
      this.cache = this.newCache();
      this.ctx = this.env.makeContext();
      // A busy machine can take over a second to start an output: the fresh one gets as long as
      // the first chunks may take, rather than leaving this whole run silent.
      await this.resume(this.ctx, AUDIO.preloadWaitMs);
      return this.ctx;
    } catch (err) {
      console.warn('audio output unavailable', err);
      return null;
    }
  }

  private async resume(ctx: AudioContext, waitMs: number = AUDIO.resumeWaitMs): Promise<boolean> {
    await Promise.race([ctx.resume().catch(() => undefined), this.env.sleep(waitMs)]);
    return ctx.state === 'running';
  }

  stop(): void {
    this.generation += 1;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    for (const node of this.nodes) {
      try {
        node.stop();
      } catch {
        // never started: nothing to stop
      }
      node.disconnect();
    }
    this.nodes.clear();
    this.scheduled.clear();
    this.anchor = null;
    this.endCtx = Infinity;
  }

  /** New gains take effect at once, on the nodes already playing: no gap, no restart. */
  setGains(sources: readonly SoundSource[]): void {
    for (const s of sources) {
      const node = this.gains.get(s.clipId);
      if (node && this.ctx) node.gain.setValueAtTime(s.gain, this.ctx.currentTime);
      const own = this.sources.find((o) => o.clipId === s.clipId);
      if (own) own.gain = s.gain;
    }
  }

  load(path: string, k: number): Promise<Chunk<AudioBuffer> | null> {
    return this.cache.load(path, k);
  }

  private schedule(): void {
    const g = this.generation;
    const now = this.now();
    for (const src of this.sources) {
      if (src.gain <= 0) continue;
      const w = windowChunks(src, now);
      if (!w) continue;
      for (const need of w.needs) {
        const key = `${src.clipId}\u0000${need.k}`;
        if (this.scheduled.has(key)) continue;
        this.scheduled.add(key);
        if (need.i <= need.r) continue;
        void this.cache.load(src.path, need.k).then((chunk) => {
          if (chunk && g === this.generation) this.playSegment(src, chunk, need.k, need.r, need.i);
        });
      }
      if (w.prefetch !== null) void this.cache.load(src.path, w.prefetch);
    }
  }

  private playSegment(src: SoundSource, chunk: Chunk<AudioBuffer>, k: number, r: number, i: number): void {
    const ctx = this.ctx;
    if (!ctx || this.silent || !this.anchor) return;
    const p = placeSegment(this.anchor, src, k, r, i, chunk.lead, ctx.currentTime);
    if (!p || p.when >= this.endCtx) return;
    if (p.late) this.lateStarts += 1;
    const node = ctx.createBufferSource();
    node.buffer = chunk.buf;
    node.connect(this.gainOf(ctx, src));
    node.onended = () => {
      this.nodes.delete(node);
      node.disconnect();
    };
    this.nodes.add(node);
    node.start(p.when, p.offset, Math.min(p.length, this.endCtx - p.when));
  }

  private gainOf(ctx: AudioContext, src: SoundSource): GainNode {
    let node = this.gains.get(src.clipId);
    if (!node) {
      node = ctx.createGain();
      node.connect(ctx.destination);
      this.gains.set(src.clipId, node);
    }
    // The source's gain as it is now (setGains may have changed it since the chunk was asked for).
    node.gain.value = this.sources.find((s) => s.clipId === src.clipId)?.gain ?? src.gain;
    return node;
  }
}
