// Loaded into the application's own page by the transfer tests: the transfer engine and the cloud
// endpoints of this bundle, signed in with the page's saved sign-in, talking to the page's host.
import { adoptSaved, readSavedAuth } from '../../ui/cloud/session';
import * as cloudApi from '../../ui/cloud/endpoints';
import { CloudError } from '../../ui/cloud/errors';
import { store } from '../../ui/editor/frame';
import { loadDraftEntries, normalizeDraft } from '../../ui/model';
import { showPage } from '../../ui/shell/pages';
import { setEditorAccess, setQuotaHandler, transferQueue } from '../../ui/cloud/transfer/queue';
import type { TransferTask } from '../../ui/cloud/transfer/types';

export interface TaskView {
  id: string;
  kind: string;
  name: string;
  state: string;
  step: string;
  error: string;
  total: number;
  base: number;
  cur: number;
  dir: string;
  workId: string;
}

const view = (t: TransferTask): TaskView => ({
  id: t.id,
  kind: t.kind,
  name: t.name,
  state: t.state,
  step: t.step,
  error: t.error,
  total: t.total,
  base: t.base,
  cur: t.cur,
  dir: t.dir,
  workId: t.workId,
});

// This bundle's own editor store stands in for the page's (the engine reads only the access).
setEditorAccess(store);

const ended = new Map<string, Promise<TaskView>>();
const quotaCalls: unknown[] = [];
setQuotaHandler((spaceId, message, details) => quotaCalls.push({ spaceId, message, details }));

function track(start: (onEnd: (t: TransferTask) => void) => TransferTask): string {
  let resolve!: (v: TaskView) => void;
  const done = new Promise<TaskView>((r) => (resolve = r));
  const task = start((t) => resolve(view(t)));
  ended.set(task.id, done);
  return task.id;
}

const byId = (id: string) => transferQueue.tasks().find((t) => t.id === id)!;

const harness = {
  async signIn(): Promise<string> {
    const saved = await readSavedAuth();
    adoptSaved(saved);
    return saved?.user.id ?? '';
  },
  /** Calls one endpoint; a cloud error comes back as {status, message, details}. */
  async call(name: keyof typeof cloudApi, ...args: unknown[]): Promise<unknown> {
    try {
      return await (cloudApi[name] as (...a: unknown[]) => Promise<unknown>)(...args);
    } catch (err) {
      if (err instanceof CloudError) return { status: err.status, message: err.message, details: err.details };
      throw err;
    }
  },
  startUpload: (dir: string, spaceId: string, folderId: string | null = null): string =>
    track((onEnd) => transferQueue.enqueueUpload(dir, '', spaceId, folderId, onEnd)),
  startDownload: (spaceId: string, workId: string, name = ''): string =>
    track((onEnd) => transferQueue.enqueueDownload(spaceId, { id: workId, name }, onEnd)),
  ended: (id: string): Promise<TaskView> => ended.get(id)!,
  task: (id: string): TaskView => view(byId(id)),
  cancel: (id: string): void => transferQueue.cancel(byId(id)),
  busy: (workId: string): boolean => transferQueue.busy(workId),
  quotaCalls: () => quotaCalls,
  /**
   * The first byte count the task's transfer reports, caught at the change itself: a check every
   * few milliseconds misses a file whose whole transfer fits between two of them.
   */
  firstProgress(id: string): Promise<number> {
    return new Promise((resolve) => {
      const stop = transferQueue.subscribe(() => {
        const cur = byId(id)?.cur ?? 0;
        if (cur > 0) {
          stop();
          resolve(cur);
        }
      });
    });
  },
  /** Shows the draft of `dir` in the editor page, as opening it from the library does. */
  async openInEditor(dir: string): Promise<void> {
    const entry = (await loadDraftEntries()).find((e) => e.dir === dir)!;
    store.load({ dir, draft: normalizeDraft(entry.draft) });
    showPage('editor');
  },
  /** One edit through the editor's store, not yet saved. */
  editInEditor(text: string): void {
    store.commit('edit', (d) => {
      d.cues[0]!.text = text;
    });
  },
  leaveEditor(): void {
    store.load({ dir: '', draft: store.draft });
    showPage('home');
  },
};

export type TransferHarness = typeof harness;
(window as unknown as { kvx: TransferHarness }).kvx = harness;
