// The page's side of the encoder thread (png-worker.ts). Pictures are encoded in place when no
// worker can run (it failed to load or died): each is kept until answered, so none is lost with
// the worker, and the first failure turns the worker off for the rest of the page's life.
import { encodePng } from './png';
import type { PngDone, PngJob } from './png-worker';

const WORKER_URL = '/assets/png-worker.js';

function inPlace(job: PngJob): Uint8Array<ArrayBuffer> | null {
  try {
    return encodePng(job.rgba, job.width, job.height);
  } catch {
    return null;
  }
}

class PngThread {
  private worker: Worker | null = null;
  private broken = false;
  private next = 0;
  private waiting = new Map<number, { job: PngJob; resolve: (png: Uint8Array<ArrayBuffer> | null) => void }>();

  /** The PNG of the pixels, or null when it could not be encoded. */
  encode(rgba: Uint8ClampedArray, width: number, height: number): Promise<Uint8Array<ArrayBuffer> | null> {
    const job: PngJob = { id: this.next++, rgba, width, height };
    const worker = this.start();
    if (!worker) return Promise.resolve(inPlace(job));
    return new Promise((resolve) => {
      this.waiting.set(job.id, { job, resolve });
      worker.postMessage(job);
    });
  }

  private start(): Worker | null {
    if (this.worker || this.broken) return this.worker;
    try {
      const worker = new Worker(WORKER_URL);
      worker.onmessage = (e: MessageEvent<PngDone>) => {
        const entry = this.waiting.get(e.data.id);
        this.waiting.delete(e.data.id);
        entry?.resolve(e.data.png);
      };
      worker.onerror = () => this.fail();
      this.worker = worker;
    } catch {
      this.broken = true;
    }
    return this.worker;
  }

  private fail(): void {
    this.broken = true;
    this.worker?.terminate();
    this.worker = null;
    const waiting = [...this.waiting.values()];
    this.waiting.clear();
    for (const { job, resolve } of waiting) resolve(inPlace(job));
  }
}

let thread: PngThread | null = null;

/** Encodes on the page's encoder thread, started with the first picture. */
export function encodePngOffThread(
  rgba: Uint8ClampedArray,
  width: number,
  height: number,
): Promise<Uint8Array<ArrayBuffer> | null> {
  thread ??= new PngThread();
  return thread.encode(rgba, width, height);
}
