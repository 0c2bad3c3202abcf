import { describe, expect, it } from 'vitest';
import { decodeChunk, stretchChunk, stretchHere, type StretchJob } from './pcm';
import { answer, workerStretcher, type StretchPort, type StretchReply, type StretchRequest } from './stretch-thread';

const R = 48000;

// Two tones that share no period and a little seeded noise, interleaved stereo.
function recording(seconds: number): Float32Array {
  let seed = 7;
  const noise = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31 - 0.5) * 0.05;
  const out = new Float32Array(Math.round(seconds * R) * 2);
  for (let i = 0; i < out.length / 2; i++) {
    const s = 0.5 * Math.sin((2 * Math.PI * 440 * i) / R) + 0.2 * Math.sin((2 * Math.PI * 173 * i) / R);
    out[2 * i] = s + noise();
    out[2 * i + 1] = 0.7 * s + noise();
  }
  return out;
}

const job = (speed: number, fadeIn = true, seconds = 2): StretchJob => ({
  bytes: recording(seconds).buffer as ArrayBuffer,
  speed,
  lead: 0.5 / speed,
  length: 1 / speed,
  fadeIn,
});

/**
 * A worker in the same process: requests and replies go through a structured clone (handing the
 * reply's buffers over, as postMessage does) and are answered a turn later, in order or reversed.
 */
function fakeWorker(opts: { reverse?: boolean; fails?: boolean } = {}) {
  const queue: StretchRequest[] = [];
  let posted = 0;
  const port: StretchPort = {
    onmessage: null,
    onerror: null,
    postMessage(req) {
      posted++;
      queue.push(structuredClone(req));
      setTimeout(() => {
        if (opts.fails) return port.onerror?.(new Error('no script'));
        if (queue.length === 0) return;
        const batch = opts.reverse ? queue.splice(0).reverse() : queue.splice(0);
        for (const r of batch) {
          const { reply, transfer } = answer(r);
          port.onmessage?.({ data: structuredClone(reply, { transfer }) as StretchReply });
        }
      }, 0);
    },
  };
  return { port, posted: () => posted };
}

const same = (a: Float32Array, b: Float32Array) => a.length === b.length && a.every((v, i) => Object.is(v, b[i]));

describe('the time stretch on a worker', () => {
  it.each([
    [0.5, true],
    [0.75, false],
    [1.25, true],
    [1.5, true],
    [2, false],
  ])('at %d× (fade in %s) answers the samples the page computes, sample for sample', async (speed, fadeIn) => {
    const worker = fakeWorker();
    const j = job(speed, fadeIn);
    const [l, r] = (await workerStretcher(() => worker.port)(j))!;
    const [hl, hr] = stretchChunk(j)!;
    expect(worker.posted()).toBe(1);
    expect(same(l, hl) && same(r, hr)).toBe(true);
    expect(l.length).toBe(Math.floor((2 * R) / speed));
  });

  it('gives every job its own answer when several run and come back in another order', async () => {
    const stretch = workerStretcher(() => fakeWorker({ reverse: true }).port);
    const jobs = [job(1.5, true, 1), job(0.5, false, 1.5), job(2, true, 2)];
    const got = await Promise.all(jobs.map((j) => stretch(j)));
    got.forEach((ch, i) => expect(same(ch![0], stretchChunk(jobs[i]!)![0])).toBe(true));
  });

  it.each<[string, () => StretchPort]>([
    [
      'cannot start',
      () => {
        throw new Error('no workers here');
      },
    ],
    ['fails', () => fakeWorker({ fails: true }).port],
  ])('finishes the jobs on the page when the worker %s', async (_, spawn) => {
    let spawned = 0;
    const stretch = workerStretcher(() => (spawned++, spawn()));
    const j = job(1.5);
    const [l] = (await stretch(j))!;
    expect(same(l, stretchChunk(j)![0])).toBe(true);
    await stretch(job(2));
    expect(spawned).toBe(1); // and later jobs stay on the page
  });

  it('answers no channels for no samples and passes a failure of the stretch on', async () => {
    const stretch = workerStretcher(() => fakeWorker().port);
    expect(await stretch({ ...job(1.5), bytes: new ArrayBuffer(4) })).toBeNull();
    expect(answer({ id: 3, job: { ...job(1.5), bytes: null as unknown as ArrayBuffer } }).reply).toMatchObject({
      id: 3,
      channels: null,
      error: expect.any(String),
    });
  });

  it('makes the same chunks through the worker as on the page, so the joins stay as they are', async () => {
    const signal = recording(32);
    const decode = async ({ start, duration }: { start: number; duration: number }) =>
      signal.slice(Math.round(start * R) * 2, Math.min(signal.length, Math.round((start + duration) * R) * 2)).buffer;
    const make = (n: number) => {
      const ch = [new Float32Array(n), new Float32Array(n)];
      return { ch, getChannelData: (c: number) => ch[c]! };
    };
    const stretch = workerStretcher(() => fakeWorker().port);
    for (const k of [0, 1, 2]) {
      const viaWorker = (await decodeChunk(decode, make, '/a', k, 1.25, stretch))!;
      const here = (await decodeChunk(decode, make, '/a', k, 1.25, stretchHere))!;
      expect(viaWorker.lead).toBe(here.lead);
      expect(same(viaWorker.buf.ch[0]!, here.buf.ch[0]!) && same(viaWorker.buf.ch[1]!, here.buf.ch[1]!)).toBe(true);
    }
  });
});
