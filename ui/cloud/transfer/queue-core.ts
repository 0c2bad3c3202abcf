// The transfer queue: every task of the document, one running at a time in queue order, steps
// that stop a cancelled task, and the host transfers of the running task with their progress.
import type { TaskEnd, TransferTask, TransferKind } from './types';

/** The message of the cancellation signal and of the host's cancelled transfer. */
export const CANCELLED = '已取消';
export const STEP_WAITING = '等待中';

export class Cancelled extends Error {
  constructor() {
    super(CANCELLED);
    this.name = 'Cancelled';
  }
}

/** The host's file transfers, as the queue uses them (tests hand in a fake). */
export interface TransferLayer {
  newId(): string;
  put(
    id: string,
    url: string,
    headers: Record<string, string>,
    path: string,
  ): Promise<{ status: number; body: string }>;
  /** Answers the MD5 of the bytes written. */
  get(id: string, url: string, out: string): Promise<{ md5: string }>;
  cancel(id: string): Promise<void>;
  /** Calls back with (transfer id, bytes so far) for every progress report. */
  onProgress(cb: (id: string, done: number) => void): void;
}

/** What a running body may do with its task. */
export interface TaskControl {
  readonly task: TransferTask;
  /** Sets the status text; raises the cancellation signal first when the task was cancelled. */
  step(text: string): void;
  /** Raises the cancellation signal when the task was cancelled. */
  check(): void;
  put(url: string, headers: Record<string, string>, path: string): Promise<{ status: number; body: string }>;
  get(url: string, out: string): Promise<{ md5: string }>;
  /** Tells the listeners that the task's fields changed. */
  changed(): void;
}

export type TaskBody = (ctl: TaskControl) => Promise<void>;

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

export class TransferQueue {
  private list: TransferTask[] = [];
  private running = false;
  private readonly byTransfer = new Map<string, TransferTask>();
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly layer: TransferLayer,
    private readonly bodies: Record<TransferKind, TaskBody>,
  ) {
    layer.onProgress((id, done) => {
      const task = this.byTransfer.get(id);
      if (!task) return;
      task.cur = done;
      this.notify();
    });
  }

  /** Appends a task in "waiting" and starts the queue; `init` fills what the kind needs. */
  enqueue(kind: TransferKind, init: Partial<TransferTask>, onEnd: TaskEnd): TransferTask {
    const task: TransferTask = {
      id: this.layer.newId(),
      kind,
      name: '',
      state: 'waiting',
      step: STEP_WAITING,
      total: 0,
      base: 0,
      cur: 0,
      dir: '',
      spaceId: '',
      folderId: null,
      workId: '',
      transferId: '',
      cancelled: false,
      error: '',
      ...init,
      onEnd,
    };
    this.list.push(task);
    this.notify();
    this.pump();
    return task;
  }

  cancel(task: TransferTask): void {
    if (task.state === 'waiting') {
      task.state = 'cancelled';
      task.step = CANCELLED;
      this.notify();
      return;
    }
    if (task.state !== 'running') return;
    task.cancelled = true;
    if (task.transferId) void this.layer.cancel(task.transferId).catch(() => undefined);
    this.notify();
  }

  clearFinished(): void {
    this.list = this.list.filter((t) => t.state === 'waiting' || t.state === 'running');
    this.notify();
  }

  busy(workId: string): boolean {
    return (
      workId !== '' && this.list.some((t) => t.workId === workId && (t.state === 'waiting' || t.state === 'running'))
    );
  }

  tasks(): readonly TransferTask[] {
    return this.list;
  }

  subscribe(cb: () => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  notify(): void {
    for (const cb of [...this.listeners]) {
      try {
        cb();
      } catch (err) {
        console.warn('transfer listener failed', err);
      }
    }
  }

  private pump(): void {
    if (this.running) return;
    const task = this.list.find((t) => t.state === 'waiting');
    if (!task) return;
    this.running = true;
    task.state = 'running';
    this.notify();
    void this.run(task);
  }

  private async run(task: TransferTask): Promise<void> {
    try {
      await this.bodies[task.kind](this.control(task));
      task.state = 'done';
      task.step = task.kind === 'up' ? '已上传' : '已下载';
    } catch (err) {
      const message = messageOf(err);
      if (err instanceof Cancelled || message.includes(CANCELLED)) {
        task.state = 'cancelled';
        task.step = CANCELLED;
      } else {
        task.state = 'error';
        task.error = message;
      }
    }
    task.transferId = '';
    this.running = false;
    this.notify();
    try {
      task.onEnd(task);
    } catch (err) {
      console.warn('transfer onEnd failed', err);
    }
    this.pump();
  }

  private control(task: TransferTask): TaskControl {
    const check = (): void => {
      if (task.cancelled) throw new Cancelled();
    };
    const hosted = async <T>(start: (id: string) => Promise<T>): Promise<T> => {
      check();
      const id = this.layer.newId();
      task.transferId = id;
      task.cur = 0;
      this.byTransfer.set(id, task);
      try {
        return await start(id);
      } finally {
        this.byTransfer.delete(id);
        if (task.transferId === id) task.transferId = '';
      }
    };
    return {
      task,
      check,
      step: (text) => {
        check();
        task.step = text;
        this.notify();
      },
      put: (url, headers, path) => hosted((id) => this.layer.put(id, url, headers, path)),
      get: (url, out) => hosted((id) => this.layer.get(id, url, out)),
      changed: () => this.notify(),
    };
  }
}
