// One draft up to its cloud work: save, collect and hash, register the work if needed, send what
// the store lacks, commit on top of the known version, then record the link.
import { invoke } from '../../host';
import { joinPath, normalizeDraft, rebaseDraftPaths, writeDraftFile } from '../../model';
import type { Draft } from '../../model';
import { commitVersion, createWork, planUploads } from '../endpoints';
import { CloudError } from '../errors';
import { collectFiles, uploadCopy, type Collected, type CollectedFile } from './collect';
import type { EngineHooks } from './hooks';
import { fileStats } from './md5-cache';
import { readLink, writeLink } from './link';
import { Cancelled, type TaskControl } from './queue-core';
import type { UploadAddress } from '../types';
import type { CloudLink } from './types';

export const MSG_LINKS_REFUSED = '上传链接一直被拒绝，请检查电脑的日期时间是否准确';
export const changedWhileSent = (label: string): string => `${label} 在上传过程中被改动了，请重新上传`;
export const storeRefused = (label: string, status: number, code: string): string =>
  `上传 ${label} 失败（OSS ${status} ${code}）`;

/** The first `Code` element of the store's XML answer, "" when there is none. */
export function storeCode(body: string): string {
  return /<Code>([^<]*)<\/Code>/.exec(body)?.[1]?.trim() ?? '';
}

/** The record to upload: the editor's live one after saving it, else the one on disk. */
async function loadDraft(ctl: TaskControl, hooks: EngineHooks, dir: string): Promise<Draft> {
  ctl.step('正在保存…');
  if (hooks.editorDraft(dir)) {
    await hooks.saveEditor();
    const live = hooks.editorDraft(dir);
    if (live) return live;
  }
  let text: string;
  try {
    text = await invoke('read_text', { path: joinPath(dir, 'draft.json') });
  } catch (err) {
    throw new Error(`草稿读不出来：${typeof err === 'string' ? err : String(err)}`);
  }
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    throw new Error('草稿文件损坏了，读不出来：draft.json');
  }
  return rebaseDraftPaths(normalizeDraft(stored), dir);
}

interface Run {
  ctl: TaskControl;
  hooks: EngineHooks;
  dir: string;
  draft: Draft;
  spaceId: string;
  link: CloudLink | null;
}

/** Registers a new work and links the draft to it at once (version 0). */
async function registerWork(run: Run, name: string, folderId: string | null): Promise<CloudLink> {
  run.ctl.step('正在登记作品…');
  let work;
  try {
    work = await createWork(run.spaceId, name, folderId);
  } catch (err) {
    if (!(err instanceof CloudError && err.status === 404 && folderId !== null)) throw err;
    // The folder is gone: the work goes to the root.
    work = await createWork(run.spaceId, name, null);
  }
  const link: CloudLink = { spaceId: run.spaceId, workId: work.id, version: 0, syncedAt: 0, folderId: work.folderId };
  await writeLink(run.dir, link);
  run.link = link;
  run.ctl.task.workId = work.id;
  run.ctl.changed();
  return link;
}

/** Sends the files the work's store lacks; a pass refused with 403 is planned and started again. */
async function sendMissing(run: Run, workId: string, files: Collected): Promise<void> {
  const { ctl } = run;
  for (let pass = 0; pass < 2; pass++) {
    ctl.step('正在检查云端已有的素材…');
    const items = [...files.values()].map(({ md5, ext, size }) => ({ md5, ext, size }));
    const plan = await planUploads(run.spaceId, workId, items);
    const todo = plan.filter((p) => !p.exists).map((p) => ({ addr: p, file: files.get(p.name) }));
    const task = ctl.task;
    task.total = todo.reduce((sum, t) => sum + (t.file?.size ?? 0), 0);
    task.base = 0;
    task.cur = 0;
    ctl.changed();
    if (await sendPass(ctl, todo)) return;
  }
  throw new Error(MSG_LINKS_REFUSED);
}

interface Todo {
  addr: UploadAddress;
  file: CollectedFile | undefined;
}

/** True when every file went through; false when the store refused an address (403). */
async function sendPass(ctl: TaskControl, todo: Todo[]): Promise<boolean> {
  for (const [i, { addr, file }] of todo.entries()) {
    // The plan names only what was asked; anything else is the service's mistake.
    if (!file || !addr.url) throw new Error(`云端的上传计划里有不认识的文件：${addr.name}`);
    ctl.step(`正在上传 ${file.label}（${i + 1}/${todo.length}）`);
    const res = await ctl.put(addr.url, addr.headers ?? {}, file.path);
    const code = storeCode(res.body);
    if (res.status === 200 || (res.status === 409 && code === 'FileAlreadyExists')) {
      ctl.task.base += file.size;
      ctl.task.cur = 0;
      ctl.changed();
      continue;
    }
    if (res.status === 403) return false;
    if (code === 'InvalidDigest' || code === 'BadDigest') throw new Error(changedWhileSent(file.label));
    throw new Error(storeRefused(file.label, res.status, code));
  }
  return true;
}

const details = (err: CloudError): Record<string, unknown> =>
  typeof err.details === 'object' && err.details !== null ? (err.details as Record<string, unknown>) : {};

/** The commit loop: answers the new link, or throws what ends the upload. */
async function commitLoop(run: Run, files: Collected, copy: Draft, uploadedAt: number): Promise<CloudLink> {
  const { ctl, hooks } = run;
  const media = [...files.keys()];
  let link = run.link!;
  let base = link.version;
  let uploaded = false;
  let retried = false;
  const linkedFolder = (): string | null => link.folderId;
  for (;;) {
    try {
      // The plan answers a gone work or a full space as the commit does, and is handled alike.
      if (!uploaded) {
        await sendMissing(run, link.workId, files);
        uploaded = true;
      }
      ctl.step('正在提交…');
      const done = await commitVersion(run.spaceId, link.workId, base, copy, media);
      return {
        spaceId: run.spaceId,
        workId: done.id,
        version: done.version,
        syncedAt: uploadedAt,
        folderId: done.folderId,
      };
    } catch (err) {
      if (!(err instanceof CloudError)) throw err;
      const d = details(err);
      if (err.status === 413 && typeof d.quota === 'number') {
        hooks.quota?.(run.spaceId, err.message, d);
        throw err;
      }
      if (err.status === 409 && typeof d.version === 'number') {
        const choice = await hooks.askConflict({ version: d.version, updatedBy: d.updatedBy, updatedAt: d.updatedAt });
        if (choice === 'overwrite') base = d.version;
        else if (choice === 'copy') {
          link = await registerWork(run, `${run.draft.name} 副本`, linkedFolder());
          base = 0;
          uploaded = false;
        } else throw new Cancelled();
        continue;
      }
      const transient = (err.status === 409 && 'missing' in d) || (err.status === 500 && 'open' in d);
      if (transient && !retried) {
        retried = true;
        uploaded = false;
        continue;
      }
      if (err.status === 404) {
        if (link.version !== 0 && !(await hooks.askReupload(run.draft.name))) throw new Cancelled();
        link = await registerWork(run, run.draft.name, linkedFolder());
        base = 0;
        uploaded = false;
        continue;
      }
      throw err;
    }
  }
}

/**
 * Writes the draft with the MD5s just computed. While the editor shows it, the editor's own save
 * does it when edits are pending, so that they get a new `updatedAt` and count as not uploaded.
 */
async function keepDraft(hooks: EngineHooks, dir: string, draft: Draft): Promise<void> {
  const live = hooks.editorDraft(dir);
  if (live && hooks.editorDirty()) {
    // A failed save is the editor's to show and retry; the commit happened and the link must say so.
    await hooks.saveEditor();
    return;
  }
  await writeDraftFile(dir, live ?? draft);
}

export async function runUpload(ctl: TaskControl, hooks: EngineHooks): Promise<void> {
  const dir = ctl.task.dir;
  const draft = await loadDraft(ctl, hooks, dir);
  ctl.task.name = draft.name;
  ctl.changed();
  const link = await readLink(dir);
  const run: Run = { ctl, hooks, dir, draft, spaceId: link ? link.spaceId : ctl.task.spaceId, link };
  ctl.task.spaceId = run.spaceId;
  if (link) ctl.task.workId = link.workId;
  const { files, coverPng } = await collectFiles(draft, dir, {
    stats: fileStats,
    md5: (path, stat) => hooks.md5(path, stat),
    step: (text) => ctl.step(text),
  });
  const uploadedAt = draft.updatedAt;
  const copy = uploadCopy(draft, coverPng);
  if (!run.link) await registerWork(run, draft.name, ctl.task.folderId);
  const next = await commitLoop(run, files, copy, uploadedAt);
  await keepDraft(hooks, dir, draft);
  await writeLink(dir, next);
}
