// The upload and download engine as the cloud variant uses it: one queued transfer at a time,
// awaited to its end, with the bytes it moved.
export interface TransferOutcome {
  /** The task's final state ("done", "failed", "cancelled"). */
  state: string;
  error: string;
  /** Bytes sent or received. */
  bytes: number;
  /** Upload: the work id; download: the local draft folder. */
  target: string;
}

export const ENGINE_MISSING = '上传下载引擎还没有接上';

export async function uploadDraft(_dir: string, _sid: string, _folderId: string | null): Promise<TransferOutcome> {
  throw new Error(ENGINE_MISSING);
}

export async function downloadWork(_sid: string, _wid: string, _name: string): Promise<TransferOutcome> {
  throw new Error(ENGINE_MISSING);
}
