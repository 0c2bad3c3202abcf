// The records of the transfer engine: one task per upload or download, and the link that ties a
// local draft to its cloud work.
import type { CloudLink } from '../../model';
import type { Work } from '../types';

export type { CloudLink };

export type TransferKind = 'up' | 'down';
export type TransferState = 'waiting' | 'running' | 'done' | 'error' | 'cancelled';

export interface TransferTask {
  id: string;
  kind: TransferKind;
  /** The draft's or work's name; replaced by the real one once the run learns it. */
  name: string;
  state: TransferState;
  /** The status text of the transfer list. */
  step: string;
  /** Bytes this task moves; 0 until planned. */
  total: number;
  /** Bytes of the task's files already finished. */
  base: number;
  /** Bytes of the file in progress. */
  cur: number;
  /** The local draft directory: uploads from the start, downloads once finished. */
  dir: string;
  spaceId: string;
  /** Uploads: the cloud folder chosen for a new work (null: the space's root). */
  folderId: string | null;
  workId: string;
  /** The host transfer in progress, if any. */
  transferId: string;
  cancelled: boolean;
  /** The failure message when the state is "error". */
  error: string;
  onEnd: TaskEnd;
}

export type TaskEnd = (task: TransferTask) => void;

/** The work record a download starts from (a row of the works browser). */
export type WorkRef = Pick<Work, 'id' | 'name'> & Partial<Work>;

/** Called, without being waited for, when a commit finds the space full. */
export type QuotaHandler = (spaceId: string, message: string, details: Record<string, unknown>) => void;

export type ConflictChoice = 'overwrite' | 'copy' | 'cancel';

/** What the commit refused with 409 tells about the newer version. */
export interface ConflictInfo {
  version: number;
  updatedBy?: unknown;
  updatedAt?: unknown;
}

export type ConflictAsker = (info: ConflictInfo) => Promise<ConflictChoice>;

/** Asks whether a linked work deleted in the cloud is to be uploaded anew (true: yes). */
export type ReuploadAsker = (name: string) => Promise<boolean>;
