// Decoded sound in 10-second chunks and the cache that keeps the last 30 of them, so that seeking
// back and replaying a cue decode nothing new. A chunk still decoding is in the cache already:
// the scheduler, the prefetch and a preload asking for it share the one decode.
import { AUDIO, decodeSpan } from './schedule';
import { timeStretch } from './stretch';

/** The two channels of a chunk; the engine supplies the buffer type of its audio system. */
export interface ChannelSink {
  /** The channel's own samples, written in place (no copy). */
  getChannelData(channel: number): Float32Array;
}

export interface Chunk<B> {
  buf: B;
  /** Seconds of lead-in at the buffer's head (already scaled by the speed). */
  lead: number;
}

export type DecodePcm = (args: { path: string; start: number; duration: number }) => Promise<ArrayBuffer>;

function interleaved(bytes: ArrayBuffer): { floats: Float32Array; frames: number } {
  const floats = new Float32Array(bytes, 0, Math.floor(bytes.byteLength / 4));
  return { floats, frames: Math.floor(floats.length / 2) };
}

/** Both channels of interleaved samples into `left` and `right`, from frame 0. */
function split(floats: Float32Array, left: Float32Array, right: Float32Array): void {
  for (let f = 0, j = 0; f < left.length; f++, j += 2) {
    left[f] = floats[j]!;
    right[f] = floats[j + 1]!;
  }
}

/**
 * 48 kHz interleaved stereo float samples into a two-channel buffer; null when there are none.
 * The samples go straight into the buffer's own channels: a chunk is 4 MB, and a full cache of
 * them decoded through copies leaves the page holding twice the sound it plays.
 */
export function splitChannels<B extends ChannelSink>(bytes: ArrayBuffer, make: (frames: number) => B): B | null {
  const { floats, frames } = interleaved(bytes);
  if (frames === 0) return null;
  const buf = make(frames);
  split(floats, buf.getChannelData(0).subarray(0, frames), buf.getChannelData(1).subarray(0, frames));
  return buf;
}

function toBuffer<B extends ChannelSink>([left, right]: [Float32Array, Float32Array], make: (frames: number) => B): B {
  const buf = make(left.length);
  buf.getChannelData(0).set(left);
  buf.getChannelData(1).set(right);
  return buf;
}

/** A decoded chunk to be played at another speed, and where its joins are (output seconds). */
export interface StretchJob {
  /** Interleaved stereo float samples, as `decode_pcm` answers. */
  bytes: ArrayBuffer;
  speed: number;
  lead: number;
  length: number;
  fadeIn: boolean;
}

/** Stretches a chunk's samples; the two channels, or null when there are none. */
export type Stretcher = (job: StretchJob) => Promise<[Float32Array, Float32Array] | null>;

/** The samples of a job at its speed, pitch kept, faded at its joins. */
export function stretchChunk(job: StretchJob): [Float32Array, Float32Array] | null {
  const { floats, frames } = interleaved(job.bytes);
  if (frames === 0) return null;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  split(floats, left, right);
  const out = timeStretch(left, right, job.speed);
  for (const ch of out) fadeJoins(ch, job.lead, job.length, job.fadeIn);
  return out;
}

/** On the page's own thread: where no worker can run, and the reference a worker must equal. */
export const stretchHere: Stretcher = async (job) => stretchChunk(job);

/**
 * Decodes chunk k of a file; null for a file that yields no sound there. Away from 1× the chunk
 * is stretched by `stretch`, pitch kept, so its buffer and lead-in are in output seconds.
 */
export async function decodeChunk<B extends ChannelSink>(
  decode: DecodePcm,
  make: (frames: number) => B,
  path: string,
  k: number,
  speed = 1,
  stretch: Stretcher = stretchHere,
): Promise<Chunk<B> | null> {
  const span = decodeSpan(k);
  if (speed === 1) {
    const buf = splitChannels(await decode({ path, start: span.start, duration: span.duration }), make);
    return buf ? { buf, lead: span.lead } : null;
  }
  const bytes = await decode({ path, start: span.start, duration: span.duration + AUDIO.stretchTail });
  const lead = span.lead / speed;
  const stretched = await stretch({ bytes, speed, lead, length: AUDIO.chunk / speed, fadeIn: k > 0 });
  return stretched ? { buf: toBuffer(stretched, make), lead } : null;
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
