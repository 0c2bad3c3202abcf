// The document's one transfer queue, wired to the host's transfer commands and to the upload and
// download bodies. Other pages start, cancel and watch transfers only through `transferQueue`.
import { invoke, on } from '../../host';
import { newId } from '../../model';
import { runDownload } from './download';
import { hooks } from './hooks';
export { setEditorAccess, type EditorAccess } from './hooks';
import { readLink } from './link';
import { TransferQueue, type TransferLayer } from './queue-core';
import type { ConflictAsker, QuotaHandler, ReuploadAsker, TaskEnd, TransferTask, WorkRef } from './types';
import { runUpload } from './upload';

const hostLayer: TransferLayer = {
  newId,
  put: (id, url, headers, path) => invoke('http_put_file', { id, url, headers, path }),
  get: (id, url, out) => invoke('http_get_file', { id, url, out }),
  cancel: async (id) => {
    await invoke('cancel_transfer', { id });
  },
  onProgress: (cb) => {
    on('transfer-progress', (p) => cb(p.id, p.done));
  },
};

let queue: TransferQueue | null = null;

// Made on first use, so that merely importing the module opens no event stream.
function q(): TransferQueue {
  queue ??= new TransferQueue(hostLayer, {
    up: (ctl) => runUpload(ctl, hooks),
    down: (ctl) => runDownload(ctl, hooks),
  });
  return queue;
}

export const transferQueue = {
  /** Queues the upload of the draft in `dir` into the space and folder (a linked draft goes to its work). */
  enqueueUpload(dir: string, name: string, spaceId: string, folderId: string | null, onEnd: TaskEnd): TransferTask {
    const queue = q();
    const task = queue.enqueue('up', { dir, name, spaceId, folderId }, onEnd);
    // The work id lets `busy` see the task before its run has read the link itself.
    void readLink(dir).then((link) => {
      if (link && task.workId === '') {
        task.workId = link.workId;
        queue.notify();
      }
    });
    return task;
  },
  /** Queues the download of the work from the space into the local library. */
  enqueueDownload(spaceId: string, work: WorkRef, onEnd: TaskEnd): TransferTask {
    return q().enqueue('down', { spaceId, workId: work.id, name: work.name }, onEnd);
  },
  cancel: (task: TransferTask): void => q().cancel(task),
  clearFinished: (): void => q().clearFinished(),
  busy: (workId: string): boolean => q().busy(workId),
  tasks: (): readonly TransferTask[] => q().tasks(),
  subscribe: (cb: () => void): (() => void) => q().subscribe(cb),
};

/** The space-full dialog; until one is set, the failure shows in the transfer list only. */
export function setQuotaHandler(fn: QuotaHandler | null): void {
  hooks.quota = fn;
}

/** Replaces the conflict question (the shared dialog by default). */
export function setConflictAsker(fn: ConflictAsker): void {
  hooks.askConflict = fn;
}

/** Replaces the question before a deleted work is uploaded anew (the shared dialog by default). */
export function setReuploadAsker(fn: ReuploadAsker): void {
  hooks.askReupload = fn;
}
