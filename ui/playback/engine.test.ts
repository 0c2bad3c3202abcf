import { afterEach, describe, expect, it, vi } from 'vitest';
import { AudioEngine, type EngineEnv } from './engine';
import type { SoundSource } from './schedule';

// A sound output whose clock the test sets, recording what is started on it.
class FakeContext {
  currentTime = 100;
  state = 'running';
  destination = {};
  readonly started: Array<{ when: number; offset: number; length: number; gain: FakeGain; at: number }> = [];
  readonly gains: FakeGain[] = [];
  readonly stopped: Array<number | undefined> = [];
  resume = async (): Promise<void> => undefined;
  close = async (): Promise<void> => undefined;
  createGain(): FakeGain {
    const g = new FakeGain();
    this.gains.push(g);
    return g;
  }
  createBufferSource() {
    const ctx = this;
    let target: FakeGain | null = null;
    return {
      buffer: null as unknown,
      onended: null as unknown,
      connect: (g: FakeGain) => void (target = g),
      disconnect: () => undefined,
      start: (when: number, offset: number, length: number) =>
        void ctx.started.push({ when, offset, length, gain: target!, at: ctx.currentTime }),
      stop: (when?: number) => void ctx.stopped.push(when),
    };
  }
}

class FakeGain {
  gain = { value: 1, setValueAtTime: (v: number) => void (this.gain.value = v) };
  connect(): void {}
}

interface Pending {
  args: { path: string; start: number; duration: number };
  resolve(): void;
}

function setup() {
  const ctx = new FakeContext();
  const pending: Pending[] = [];
  const env: EngineEnv = {
    makeContext: () => ctx as unknown as AudioContext,
    makeBuffer: (frames) => ({ frames, getChannelData: () => new Float32Array(frames) }) as unknown as AudioBuffer,
    decode: (args) =>
      new Promise((resolve) => {
        const frames = Math.round(args.duration * 48000);
        pending.push({ args, resolve: () => resolve(new Float32Array(2 * frames).buffer) });
      }),
    monotonic: () => 0,
    sleep: () => new Promise(() => undefined), // the preload wait never runs out here
  };
  return { engine: new AudioEngine(env), ctx, pending };
}

const source = (gain = 1): SoundSource => ({ clipId: 'a1', path: '/rec.wav', start: 0, in: 0, duration: 100, gain });

const flush = async (): Promise<void> => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

afterEach(() => vi.useRealTimers());

describe('the sound engine', () => {
  it('waits for the chunk under the playhead, then starts 30 ms on and plays from the right place', async () => {
    vi.useFakeTimers();
    const { engine, ctx, pending } = setup();
    const started = engine.start(12, [source()]);
    await flush();
    expect(pending.map((p) => p.args)).toEqual([{ path: '/rec.wav', start: 9.5, duration: 10.5 }]);
    expect(engine.now()).toBe(12); // the clock waits for the first sound
    ctx.currentTime = 100.5;
    pending[0]!.resolve();
    await started;
    await flush();
    // chunk 1 from media 12 s: 0.5 s lead-in + 2 s into the chunk, 8 s of it
    expect(ctx.started.map(({ when, offset, length }) => [when, offset, length])).toEqual([[100.53, 2.5, 8]]);
    expect(pending.map((p) => p.args.start)).toEqual([9.5, 19.5]); // and the next one prefetched
    ctx.currentTime = 101.53;
    expect(engine.now()).toBeCloseTo(13, 9);
    expect(engine.lateStarts).toBe(0);
    engine.stop();
  });

  it('ends the sound exactly at a set end, on the output clock, whenever the clock is read', async () => {
    vi.useFakeTimers();
    const { engine, ctx, pending } = setup();
    const started = engine.start(12, [source()]);
    await flush();
    pending[0]!.resolve();
    await started;
    await flush();
    engine.setEnd(13.25);
    // started on the clock at 100 + 30 ms: the piece already playing stops 1.25 s later, however
    // late the clock is read next
    expect(ctx.stopped.map((t) => Number(t!.toFixed(6)))).toEqual([101.28]);
    expect(engine.endTime).toBeCloseTo(13.25, 9);
    engine.stop();
    expect(engine.endTime).toBe(Infinity);
  });

  it('plays nothing of a start that was stopped while its chunks were decoding', async () => {
    vi.useFakeTimers();
    const { engine, ctx, pending } = setup();
    const started = engine.start(0, [source()]);
    await flush();
    engine.stop();
    pending[0]!.resolve();
    await started;
    await flush();
    expect(ctx.started).toEqual([]);
    expect(engine.started).toBe(false);
  });

  it('counts a chunk that arrives after its time as a late start and plays only what is left', async () => {
    vi.useFakeTimers();
    const { engine, ctx, pending } = setup();
    const started = engine.start(5, [source()]);
    await flush();
    pending[0]!.resolve();
    await started; // chunk 0 at 100.03; the window 5…9 needs only chunk 0
    ctx.currentTime = 104.0; // timeline 8.97: the scheduler now wants chunk 1 (due at 105.03)
    vi.advanceTimersByTime(250);
    await flush();
    const chunk1 = pending.find((p) => p.args.start === 9.5)!;
    ctx.currentTime = 105.13; // it arrives 100 ms late
    chunk1.resolve();
    await flush();
    const last = ctx.started[ctx.started.length - 1]!;
    expect(last.when).toBeCloseTo(105.13, 9);
    expect(last.offset).toBeCloseTo(0.6, 9);
    expect(last.length).toBeCloseTo(9.9, 9);
    expect(engine.lateStarts).toBe(1);
    engine.stop();
  });

  it('changes the level of a playing clip without starting anything again', async () => {
    vi.useFakeTimers();
    const { engine, ctx, pending } = setup();
    const started = engine.start(0, [source(1)]);
    await flush();
    pending[0]!.resolve();
    await started;
    await flush();
    const before = ctx.started.length;
    engine.setGains([source(0.25)]);
    expect(ctx.gains).toHaveLength(1);
    expect(ctx.gains[0]!.gain.value).toBe(0.25);
    expect(ctx.started.length).toBe(before);
    engine.stop();
  });

  it('keeps time on the page clock, silently, when the output will not run', async () => {
    const { engine, ctx } = setup();
    ctx.state = 'suspended';
    const env = (engine as unknown as { env: EngineEnv }).env;
    let ms = 1000;
    env.monotonic = () => ms;
    env.sleep = async () => undefined; // the resume wait runs out at once
    await engine.start(3, [source()]);
    ms = 3000;
    expect(engine.now()).toBeCloseTo(3 + 2 - 0.03, 9);
    expect(ctx.started).toEqual([]);
    engine.stop();
  });
});

// An output whose clock runs with the (fake) page time once it has resumed, and a decoder that
// answers each chunk after a set delay: a busy machine, slow to start either.
class RunningContext extends FakeContext {
  private from = Date.now();
  constructor(resumeMs: number) {
    super();
    this.state = 'suspended';
    Object.defineProperty(this, 'currentTime', {
      get: () => (this.state === 'running' ? (Date.now() - this.from) / 1000 : 0),
    });
    this.resume = () =>
      new Promise<void>((r) =>
        setTimeout(() => {
          this.state = 'running';
          this.from = Date.now();
          r();
        }, resumeMs),
      );
  }
}

function slowSetup(resumeMs: number, decodeMs: (path: string) => number) {
  const contexts: RunningContext[] = [];
  const asked: string[] = [];
  const env: EngineEnv = {
    makeContext: () => {
      contexts.push(new RunningContext(resumeMs));
      return contexts[contexts.length - 1] as unknown as AudioContext;
    },
    makeBuffer: (frames) => ({ frames, getChannelData: () => new Float32Array(frames) }) as unknown as AudioBuffer,
    decode: (args) =>
      new Promise((resolve) => {
        asked.push(`${args.path}@${args.start}`);
        const frames = Math.round(args.duration * 48000);
        setTimeout(() => resolve(new Float32Array(2 * frames).buffer), decodeMs(args.path));
      }),
    monotonic: () => Date.now(),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  };
  return { engine: new AudioEngine(env), contexts, asked };
}

describe('the first sound of a start on a busy machine', () => {
  // Whatever is slow, the first sound is the media at the play position and the clock waits for it.
  it.each([
    ['a decode within the wait', 0, 300],
    ['a decode slower than the wait', 0, 2600],
    ['an output slow to resume (a fresh one is made)', 1200, 300],
    ['both slow', 1200, 3100],
    ['an output slower to resume than the decode', 1900, 200],
  ])('%s: heard from the playhead on, nothing cut', async (_, resumeMs, decodeMs) => {
    vi.useFakeTimers();
    const { engine, contexts, asked } = slowSetup(resumeMs, () => decodeMs);
    const started = engine.start(12, [source()]);
    const seen: number[] = [];
    for (let ms = 0; ms < 6000 && !engine.started; ms += 10) {
      seen.push(engine.now());
      await vi.advanceTimersByTimeAsync(10);
    }
    await started;
    await vi.advanceTimersByTimeAsync(0);
    expect(new Set(seen)).toEqual(new Set([12])); // the playhead held still until the sound
    const ctx = contexts[contexts.length - 1]!;
    expect(ctx.state).toBe('running');
    const first = ctx.started[0]!;
    expect(first.offset).toBeCloseTo(2.5, 9); // 0.5 s lead-in + 2 s into chunk 1
    expect(first.length).toBeCloseTo(8, 9);
    expect(first.when).toBeGreaterThanOrEqual(first.at);
    expect(engine.lateStarts).toBe(0);
    expect(asked.filter((a) => a === '/rec.wav@9.5').length).toBeLessThanOrEqual(contexts.length);
    engine.stop();
  });

  it('starts silent after the longer wait when the decoder never answers, the playhead running', async () => {
    vi.useFakeTimers();
    const { engine, contexts } = slowSetup(0, () => 1e9);
    const started = engine.start(12, [source()]);
    await vi.advanceTimersByTimeAsync(11_900);
    expect(engine.started).toBe(false);
    expect(engine.now()).toBe(12);
    await vi.advanceTimersByTimeAsync(200);
    await started;
    expect(engine.started).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.now()).toBeCloseTo(13.07, 2); // started at 12 s, 30 ms on; 1.1 s later
    expect(contexts[0]!.started).toEqual([]);
    engine.stop();
  });

  it('starts with the sources that have arrived once the wait runs out; a slower one joins late', async () => {
    vi.useFakeTimers();
    const { engine, contexts } = slowSetup(0, (path) => (path === '/slow.wav' ? 2600 : 100));
    const fast = source();
    const slow = { ...source(), clipId: 'a2', path: '/slow.wav' };
    const started = engine.start(12, [fast, slow]);
    await vi.advanceTimersByTimeAsync(2000);
    await started;
    await vi.advanceTimersByTimeAsync(700);
    const ctx = contexts[0]!;
    const [a, b] = ctx.started;
    expect(a!.offset).toBeCloseTo(2.5, 9);
    // the slow one arrived 0.6 s (less the 30 ms start offset) after its time: that much is cut
    expect(b!.when - a!.when).toBeCloseTo(0.57, 2);
    expect(b!.offset - a!.offset).toBeCloseTo(0.57, 2);
    expect(engine.lateStarts).toBe(1);
    engine.stop();
  });
});
