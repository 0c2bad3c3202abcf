// Stretching chunks on a worker's thread: a 10-second chunk takes tens of milliseconds to stretch,
// which on the page's thread would hold up typing and frames whenever playing away from 1×. The
// worker runs the very same `stretchChunk`, so what it answers is what the page would compute.
import { stretchChunk, stretchHere, type StretchJob, type Stretcher } from './pcm';

export interface StretchRequest {
  id: number;
  job: StretchJob;
}

export interface StretchReply {
  id: number;
  channels: [Float32Array, Float32Array] | null;
  error?: string;
}

/** The worker's side: one request in, its reply and the buffers to hand over without a copy. */
export function answer(req: StretchRequest): { reply: StretchReply; transfer: Transferable[] } {
  try {
    const channels = stretchChunk(req.job);
    return { reply: { id: req.id, channels }, transfer: channels ? channels.map((c) => c.buffer) : [] };
  } catch (err) {
    return { reply: { id: req.id, channels: null, error: String(err) }, transfer: [] };
  }
}

/** What the page needs of a worker (a stand-in in tests). */
export interface StretchPort {
  postMessage(req: StretchRequest): void;
  onmessage: ((e: { data: StretchReply }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

interface Pending {
  job: StretchJob;
  resolve(v: [Float32Array, Float32Array] | null): void;
  reject(e: unknown): void;
}

/**
 * A stretcher that sends each job to one worker, started on the first job. A worker that cannot
 * start or fails hands its jobs, and every later one, back to the page's thread: playing slower
 * or faster must not fall silent because a worker is missing.
 */
export function workerStretcher(spawn: () => StretchPort): Stretcher {
  let port: StretchPort | null = null;
  let broken = false;
  let next = 0;
  const pending = new Map<number, Pending>();
  const fallBack = (): void => {
    broken = true;
    port = null;
    const left = [...pending.values()];
    pending.clear();
    for (const p of left) stretchHere(p.job).then(p.resolve, p.reject);
  };
  const open = (): StretchPort | null => {
    if (port || broken) return port;
    try {
      port = spawn();
    } catch {
      broken = true;
      return null;
    }
    port.onmessage = ({ data }) => {
      const p = pending.get(data.id);
      if (!p) return;
      pending.delete(data.id);
      if (data.error !== undefined) p.reject(new Error(data.error));
      else p.resolve(data.channels);
    };
    port.onerror = fallBack;
    return port;
  };
  return (job) => {
    const to = open();
    if (!to) return stretchHere(job);
    const id = next++;
    return new Promise((resolve, reject) => {
      pending.set(id, { job, resolve, reject });
      // The samples are copied, not handed over: they are the page's to stretch if the worker fails.
      to.postMessage({ id, job });
    });
  };
}

/** The page's stretcher: the bundled worker script beside the application's own. */
export function pageStretcher(): Stretcher {
  if (typeof Worker === 'undefined') return stretchHere;
  return workerStretcher(() => new Worker('/assets/stretch-worker.js') as unknown as StretchPort);
}
