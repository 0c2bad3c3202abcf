// Decoded sound in 10-second chunks and the cache that keeps the last 30 of them, so that seeking
// back and replaying a cue decode nothing new. A chunk still decoding is in the cache already:
// the scheduler, the prefetch and a preload asking for it share the one decode.
import { AUDIO, decodeSpan } from './schedule';
import { timeStretch } from './stretch';

/** The two channels of a chunk; the engine supplies the buffer type of its audio system. */
export interface ChannelSink {
  copyToChannel(data: Float32Array, channel: number): void;
}

export interface Chunk<B> {
  buf: B;
  /** Seconds of lead-in at the buffer's head (already scaled by the speed). */
  lead: number;
}

export type DecodePcm = (args: { path: string; start: number; duration: number }) => Promise<ArrayBuffer>;

/** 48 kHz interleaved stereo float samples as two channels; null when there are none. */
export function deinterleave(bytes: ArrayBuffer): [Float32Array, Float32Array] | null {
  const floats = new Float32Array(bytes, 0, Math.floor(bytes.byteLength / 4));
  const frames = Math.floor(floats.length / 2);
  if (frames === 0) return null;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  for (let f = 0, j = 0; f < frames; f++, j += 2) {
    left[f] = floats[j]!;
    right[f] = floats[j + 1]!;
  }
  return [left, right];
}

function toBuffer<B extends ChannelSink>([left, right]: [Float32Array, Float32Array], make: (frames: number) => B): B {
  const buf = make(left.length);
  buf.copyToChannel(left, 0);
  buf.copyToChannel(right, 1);
  return buf;
}

/** 48 kHz interleaved stereo float samples into a two-channel buffer; null when there are none. */
export function splitChannels<B extends ChannelSink>(bytes: ArrayBuffer, make: (frames: number) => B): B | null {
  const channels = deinterleave(bytes);
  return channels ? toBuffer(channels, make) : null;
}

/**
 * Decodes chunk k of a file; null for a file that yields no sound there. Away from 1× the chunk
 * is stretched here, pitch kept, so its buffer and lead-in are in output seconds.
 */
export async function decodeChunk<B extends ChannelSink>(
  decode: DecodePcm,
  make: (frames: number) => B,
  path: string,
  k: number,
  speed = 1,
): Promise<Chunk<B> | null> {
  const span = decodeSpan(k);
  const duration = speed === 1 ? span.duration : span.duration + AUDIO.stretchTail;
  const channels = deinterleave(await decode({ path, start: span.start, duration }));
  if (!channels) return null;
  const [left, right] = channels;
  if (speed === 1) return { buf: toBuffer(channels, make), lead: span.lead };
  const lead = span.lead / speed;
  const stretched = timeStretch(left, right, speed);
  for (const ch of stretched) fadeJoins(ch, lead, AUDIO.chunk / speed, k > 0);
  return { buf: toBuffer(stretched, make), lead };
}

/**
 * Complementary fades round a stretched chunk's two joins, where the scheduler overlaps neighbours:
 * in over the fade centred on its start (unless it is the file's first chunk), out over the fade
 * centred on its end. Seconds are output seconds.
 */
export function fadeJoins(x: Float32Array, start: number, length: number, fadeIn: boolean): void {
  const R = AUDIO.rate;
  const f = Math.round(AUDIO.joinFade * R);
  const a = Math.round((start - AUDIO.joinFade / 2) * R);
  const b = Math.round((start + length - AUDIO.joinFade / 2) * R);
  for (let i = 0; i < x.length; i++) {
    let g = 1;
    if (fadeIn && i < a + f) g = i < a ? 0 : Math.sin(((i - a) / f) * (Math.PI / 2)) ** 2;
    if (i >= b) g *= i >= b + f ? 0 : Math.cos(((i - b) / f) * (Math.PI / 2)) ** 2;
    x[i]! *= g;
  }
}

/** Least recently used first out; a failed load leaves no entry, so it is tried again next time. */
export class ChunkCache<T> {
  private readonly entries = new Map<string, Promise<T | null>>();

  constructor(
    private readonly fetch: (path: string, k: number) => Promise<T | null>,
    private readonly limit: number = AUDIO.cacheChunks,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  has(path: string, k: number): boolean {
    return this.entries.has(keyOf(path, k));
  }

  load(path: string, k: number): Promise<T | null> {
    const key = keyOf(path, k);
    const hit = this.entries.get(key);
    if (hit) {
      this.entries.delete(key);
      this.entries.set(key, hit);
      return hit;
    }
    const pending: Promise<T | null> = this.fetch(path, k).catch(() => {
      if (this.entries.get(key) === pending) this.entries.delete(key);
      return null;
    });
    this.entries.set(key, pending);
    while (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
    return pending;
  }

  clear(): void {
    this.entries.clear();
  }
}

function keyOf(path: string, k: number): string {
  return `${k}\u0000${path}`;
}
