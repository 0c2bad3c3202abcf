// One cloud work down into the local library: the draft record, the files it names (fetched only
// when missing and verified by their MD5), then the rebuilt draft and its link.
import { invoke } from '../../host';
import { baseName, joinPath, normalizeDraft, writeDraftFile } from '../../model';
import type { Draft, DraftEntry } from '../../model';
import { newId } from '../../model';
import { downloadManifest } from '../endpoints';
import { waveformPath } from './collect';
import type { EngineHooks } from './hooks';
import { writeLink } from './link';
import type { TaskControl } from './queue-core';
import { resolveDraftFiles, type MediaItem, type Resolved } from './resolve';

export const MSG_OPEN_IN_EDITOR = '这个作品正在编辑，先回首页再下载';
export const MSG_BAD_DRAFT = '云端的工程文件读不出来，请稍后重新下载';
export const brokenDownload = (label: string): string => `${label} 下载下来不完整，请重新下载`;

/** The local draft linked to the work, newest first (deleted drafts are not the library's). */
async function linkedDraft(hooks: EngineHooks, workId: string): Promise<DraftEntry | undefined> {
  return (await hooks.listDrafts()).find((e) => !e.trash && e.cloud?.workId === workId);
}

async function fetchDraft(ctl: TaskControl, url: string): Promise<Draft> {
  ctl.step('正在下载工程文件…');
  const text = await invoke('http_get_text', { url });
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(MSG_BAD_DRAFT);
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error(MSG_BAD_DRAFT);
  const draft = parsed as Draft;
  if (!Array.isArray(draft.materials)) draft.materials = [];
  return draft;
}

type Fetch = MediaItem & { label: string; path: string };

/**
 * Removes a fetched file whose bytes, as the host hashed them on their way to disk, are not the
 * MD5 its name gives; answers the label of a bad file, null for a good one.
 */
async function verify(f: Fetch, md5: string): Promise<string | null> {
  if (md5 === f.name.slice(0, f.name.indexOf('.'))) return null;
  await invoke('remove_in_drafts', { path: f.path }).catch(() => undefined);
  return f.label;
}

async function toFetch(dir: string, files: Resolved, media: MediaItem[]): Promise<Fetch[]> {
  const byName = new Map(media.map((m) => [m.name, m]));
  const needed = [...files.needed].map(([name, label]) => ({
    ...byName.get(name)!,
    label,
    path: joinPath(dir, 'media', name),
  }));
  const infos = needed.length ? await invoke('file_infos', { paths: needed.map((f) => f.path) }) : [];
  return needed.filter((f, i) => !(infos[i]!.exists && infos[i]!.size === f.size));
}

/**
 * Fetches what the media folder lacks, each file checked as soon as it is down: a file of the
 * right size is trusted by the next attempt, so none may stay unchecked.
 */
async function fetchMedia(ctl: TaskControl, dir: string, files: Resolved, media: MediaItem[]): Promise<void> {
  const todo = await toFetch(dir, files, media);
  const task = ctl.task;
  task.total = todo.reduce((sum, t) => sum + t.size, 0);
  task.base = 0;
  ctl.changed();
  for (const [i, f] of todo.entries()) {
    ctl.step(`正在下载 ${f.label}（${i + 1}/${todo.length}）`);
    const { md5 } = await ctl.get(f.url, f.path);
    const bad = await verify(f, md5);
    if (bad !== null) throw new Error(brokenDownload(bad));
    task.base += f.size;
    task.cur = 0;
    ctl.changed();
  }
}

/** Local paths in place of the cloud names; videos keep the previous local draft's copy. */
async function rebuild(dir: string, draft: Draft, files: Resolved, previous: Draft | undefined): Promise<void> {
  const media = (name: string): string => joinPath(dir, 'media', name);
  const oldVideos = (previous?.materials ?? []).filter((m) => m.kind === 'video');
  for (const m of draft.materials) {
    if (m.kind === 'video') {
      const old = (m.md5 && oldVideos.find((o) => o.md5 === m.md5)) || oldVideos.find((o) => o.id === m.id);
      m.path = old?.path ?? '';
      continue;
    }
    m.path = media(files.material.get(m.id)!);
    const wave = files.wave.get(m.id);
    if (wave) await invoke('copy_in_drafts', { src: media(wave), dst: waveformPath(dir, m.id) });
  }
  if (draft.cover?.source === 'image') draft.cover.path = files.coverImage ? media(files.coverImage) : '';
  if (files.coverPng) await invoke('copy_in_drafts', { src: media(files.coverPng), dst: joinPath(dir, 'cover.png') });
  delete draft.coverPng;
}

// Work ids become folder names only when they are plainly safe as one.
const SAFE_ID = /^[A-Za-z0-9_-]{1,64}$/;

/**
 * The folder of a first download. It is the same for every attempt at one work, so that an
 * interrupted download resumes from the part files it left; a folder already holding a draft
 * (one deleted to the bin, say) is never reused.
 */
async function newTarget(hooks: EngineHooks, workId: string): Promise<string> {
  const root = await hooks.draftsRoot();
  if (SAFE_ID.test(workId)) {
    const dir = joinPath(root, `dl-${workId}`);
    const held = await invoke('file_info', { path: joinPath(dir, 'draft.json') });
    if (!held.exists) return dir;
  }
  return joinPath(root, newId());
}

export async function runDownload(ctl: TaskControl, hooks: EngineHooks): Promise<void> {
  const task = ctl.task;
  ctl.step('正在获取下载链接…');
  const manifest = await downloadManifest(task.spaceId, task.workId);
  task.name = manifest.work.name;
  ctl.changed();
  const local = await linkedDraft(hooks, task.workId);
  if (local && hooks.editorDraft(local.dir)) throw new Error(MSG_OPEN_IN_EDITOR);
  const dir = local?.dir ?? (await newTarget(hooks, task.workId));
  const cloudDraft = await fetchDraft(ctl, manifest.draft);
  const files = resolveDraftFiles(cloudDraft, manifest.media);
  await fetchMedia(ctl, dir, files, manifest.media);
  ctl.step('正在整理…');
  await rebuild(dir, cloudDraft, files, local?.draft);
  const draft = normalizeDraft({ ...cloudDraft, id: baseName(dir), name: manifest.work.name });
  // The editor may have opened the draft while the files came down.
  if (hooks.editorDraft(dir)) throw new Error(MSG_OPEN_IN_EDITOR);
  await writeDraftFile(dir, draft);
  await writeLink(dir, {
    spaceId: task.spaceId,
    workId: task.workId,
    version: manifest.version,
    syncedAt: draft.updatedAt,
    folderId: manifest.work.folderId,
  });
  task.dir = dir;
}
