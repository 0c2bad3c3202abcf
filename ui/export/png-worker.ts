// The PNG encoder on a thread of its own: the page draws the next band while this one encodes.
// Loaded as /assets/png-worker.js (a classic worker script); see PngWorker in env.ts.
import { encodePng } from './png';

export interface PngJob {
  id: number;
  rgba: Uint8ClampedArray;
  width: number;
  height: number;
}

export interface PngDone {
  id: number;
  /** null when the picture could not be encoded. */
  png: Uint8Array<ArrayBuffer> | null;
}

onmessage = (e: MessageEvent<PngJob>) => {
  const { id, rgba, width, height } = e.data;
  let png: Uint8Array<ArrayBuffer> | null = null;
  try {
    png = encodePng(rgba, width, height);
  } catch {
    // Answered as null: the page reports the failure.
  }
  const done: PngDone = { id, png };
  postMessage(done, { transfer: png ? [png.buffer] : [] });
};
