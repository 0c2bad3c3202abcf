import { describe, expect, it } from 'vitest';
import { ChunkCache, decodeChunk, splitChannels } from './pcm';
import { placeSegment } from './schedule';

class FakeBuffer {
  readonly channels: Float32Array[];
  constructor(readonly frames: number) {
    this.channels = [new Float32Array(frames), new Float32Array(frames)];
  }
  getChannelData(channel: number): Float32Array {
    return this.channels[channel]!;
  }
}

function deferred<T>(): { promise: Promise<T>; resolve(v: T): void; reject(e: unknown): void } {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

describe('decoded samples', () => {
  it('splits interleaved stereo into two channels', () => {
    const bytes = new Float32Array([0.1, -0.1, 0.2, -0.2, 0.3, -0.3]).buffer;
    const buf = splitChannels(bytes, (n) => new FakeBuffer(n))!;
    expect(buf.frames).toBe(3);
    expect([...buf.channels[0]!]).toEqual([...new Float32Array([0.1, 0.2, 0.3])]);
    expect([...buf.channels[1]!]).toEqual([...new Float32Array([-0.1, -0.2, -0.3])]);
  });

  it.each([0, 4, 6])('gives no chunk for %d bytes (no whole frame)', (n) => {
    expect(splitChannels(new ArrayBuffer(n), (f) => new FakeBuffer(f))).toBeNull();
  });

  it('asks for the chunk from half a second early and reports the lead-in', async () => {
    const asked: unknown[] = [];
    const chunk = await decodeChunk(
      async (args) => {
        asked.push(args);
        return new Float32Array(2 * 48000 * 10.5).buffer;
      },
      (n) => new FakeBuffer(n),
      '/a.wav',
      3,
    );
    expect(asked).toEqual([{ path: '/a.wav', start: 29.5, duration: 10.5 }]);
    expect(chunk!.lead).toBe(0.5);
    expect(chunk!.buf.frames).toBe(504000);
  });

  it('stretches a faster chunk here and gives its lead-in in output seconds', async () => {
    const asked: unknown[] = [];
    const chunk = await decodeChunk(
      async (args) => {
        asked.push(args);
        return new Float32Array(2 * 48000).buffer;
      },
      (n) => new FakeBuffer(n),
      '/a.wav',
      1,
      2,
    );
    // a little more than the chunk, for the cross-fade into the next one
    expect(asked).toEqual([{ path: '/a.wav', start: 9.5, duration: 10.6 }]);
    expect(chunk!.lead).toBe(0.25);
    expect(chunk!.buf.frames).toBe(24000);
  });
});

describe('joins of stretched chunks', () => {
  const R = 48000;
  // Two tones that do not share a period, so a misplaced piece shows as a jump.
  const signal = Float32Array.from(
    { length: R * 32 },
    (_, i) => 0.5 * Math.sin((2 * Math.PI * 440 * i) / R) + 0.2 * Math.sin((2 * Math.PI * 173 * i) / R),
  );
  const decode = async ({ start, duration }: { start: number; duration: number }) => {
    const part = signal.subarray(Math.round(start * R), Math.min(signal.length, Math.round((start + duration) * R)));
    const out = new Float32Array(part.length * 2);
    part.forEach((v, i) => ((out[2 * i] = v), (out[2 * i + 1] = v)));
    return out.buffer;
  };

  it.each([0.5, 0.75, 1.25, 1.5, 2])('at %d× meet without a click where the scheduler overlaps them', async (speed) => {
    const anchor = { baseT: 12, baseCtx: 0, speed };
    const src = { clipId: 'c', path: '/a', start: 0, in: 0, duration: 30, gain: 1 };
    const mix = new Float32Array(Math.round((14 / speed) * R));
    for (const [k, r, i] of [
      [1, 12, 20],
      [2, 20, 30],
    ] as const) {
      const chunk = (await decodeChunk(decode, (n) => new FakeBuffer(n), '/a', k, speed))!;
      const p = placeSegment(anchor, src, k, r, i, chunk.lead, -1)!;
      const data = chunk.buf.channels[0]!;
      const from = Math.round(p.offset * R);
      const at = Math.round(p.when * R);
      for (let j = 0; j < Math.round(p.length * R) && at + j < mix.length; j++) mix[at + j]! += data[from + j] ?? 0;
    }
    const join = Math.round((8 / speed) * R);
    const step = (a: number, b: number) => {
      let m = 0;
      for (let j = a + 1; j < b; j++) m = Math.max(m, Math.abs(mix[j]! - mix[j - 1]!));
      return m;
    };
    const steady = step(join - (4 * R) / 10, join - (2 * R) / 10);
    expect(step(join - 960, join + 960)).toBeLessThan(1.5 * steady);
  });
});

describe('the chunk cache', () => {
  function counting(limit = 3) {
    const calls: string[] = [];
    const pending = new Map<string, ReturnType<typeof deferred<string | null>>>();
    const cache = new ChunkCache<string>((path, k) => {
      const key = `${path}#${k}`;
      calls.push(key);
      const d = deferred<string | null>();
      pending.set(key, d);
      return d.promise;
    }, limit);
    return { cache, calls, pending };
  }

  it('shares one decode between everyone asking while it runs', async () => {
    const { cache, calls, pending } = counting();
    const a = cache.load('/x', 1);
    const b = cache.load('/x', 1);
    expect(calls).toEqual(['/x#1']);
    pending.get('/x#1')!.resolve('chunk');
    expect(await a).toBe('chunk');
    expect(await b).toBe('chunk');
    expect(await cache.load('/x', 1)).toBe('chunk');
    expect(calls).toEqual(['/x#1']);
  });

  it('evicts the least recently used entry beyond its limit', () => {
    const { cache, calls } = counting(3);
    cache.load('/x', 1);
    cache.load('/x', 2);
    cache.load('/x', 3);
    cache.load('/x', 1); // 1 is now the most recent
    cache.load('/x', 4); // evicts 2
    expect(cache.size).toBe(3);
    expect([1, 2, 3, 4].map((k) => cache.has('/x', k))).toEqual([true, false, true, true]);
    cache.load('/x', 2);
    expect(calls).toEqual(['/x#1', '/x#2', '/x#3', '/x#4', '/x#2']);
  });

  it('tells chunks of different files apart', () => {
    const { cache, calls } = counting();
    cache.load('/x', 1);
    cache.load('/y', 1);
    expect(calls).toEqual(['/x#1', '/y#1']);
  });

  it('forgets a failed decode, answers it as silence, and tries again next time', async () => {
    const { cache, calls, pending } = counting();
    const a = cache.load('/x', 5);
    pending.get('/x#5')!.reject(new Error('decode failed'));
    expect(await a).toBeNull();
    expect(cache.has('/x', 5)).toBe(false);
    cache.load('/x', 5);
    expect(calls).toEqual(['/x#5', '/x#5']);
  });

  it('keeps a newer entry when an evicted older decode of the same chunk fails', async () => {
    const { cache, pending } = counting(1);
    const old = cache.load('/x', 1);
    const oldDecode = pending.get('/x#1')!;
    cache.load('/x', 2); // evicts the first
    cache.load('/x', 1); // a fresh decode of chunk 1
    oldDecode.reject(new Error('gone'));
    expect(await old).toBeNull();
    expect(cache.has('/x', 1)).toBe(true);
  });
});
