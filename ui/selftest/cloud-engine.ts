// The upload and download engine as the cloud variant uses it: one queued transfer, awaited to
// its end (bounded), with the bytes it moved.
import { loadDraftEntries } from '../model';
import * as api from '../cloud/endpoints';
import { transferQueue } from '../cloud/transfer/queue';
import type { TransferTask } from '../cloud/transfer/types';
import { bounded } from './io';

export interface TransferOutcome {
  /** The task's final state ("done", "error", "cancelled"). */
  state: string;
  error: string;
  /** Bytes the task moved. */
  bytes: number;
  /** Upload: the work id; download: the local draft folder. */
  target: string;
}

const TRANSFER_MS = 300_000;

function outcome(task: TransferTask): TransferOutcome {
  return {
    state: task.state,
    error: task.error,
    bytes: task.total,
    target: task.kind === 'up' ? task.workId : task.dir,
  };
}

function awaitTask(start: (onEnd: (t: TransferTask) => void) => TransferTask, what: string): Promise<TransferOutcome> {
  let task: TransferTask | null = null;
  const ended = new Promise<TransferOutcome>((resolve) => {
    task = start((t) => resolve(outcome(t)));
  });
  return bounded(ended, TRANSFER_MS, `${what}超时`).catch((err: unknown) => {
    if (task) transferQueue.cancel(task);
    throw err;
  });
}

export async function uploadDraft(dir: string, sid: string, folderId: string | null): Promise<TransferOutcome> {
  const name = (await loadDraftEntries()).find((e) => e.dir === dir)?.draft.name ?? '';
  return awaitTask((onEnd) => transferQueue.enqueueUpload(dir, name, sid, folderId, onEnd), '上传');
}

export async function downloadWork(sid: string, wid: string): Promise<TransferOutcome> {
  const work = await api.getWork(sid, wid);
  return awaitTask((onEnd) => transferQueue.enqueueDownload(sid, work, onEnd), '下载');
}
