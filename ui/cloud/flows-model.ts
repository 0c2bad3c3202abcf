// Rules of the transfer flows over plain data: the tags that tie local drafts and cloud works
// together, where an upload may go, what the pick dialog hints, and the rows of the transfer list.
// Nothing here touches the document, the host or the service.
import { formatSize } from '../model';
import type { CloudLink } from '../model';
import { cloudSize } from './format';
import { isDeleted, isOwner } from './spaces-model';
import type { SpaceSummary, Work } from './types';

export interface Tag {
  text: string;
  style: 'busy' | 'warn' | 'new' | 'done';
  title?: string;
}

/** What the tags know about a work's local side. */
export interface LocalSide {
  busy: boolean;
  /** The linked draft's link, or null when no local draft is linked. */
  link: CloudLink | null;
  modified: boolean;
}

/** The tag after a committed work's name in the works table. */
export function workTag(work: Work, local: LocalSide): Tag | null {
  if (local.busy) return { text: '传输中', style: 'busy' };
  if (!local.link) return null;
  if (local.modified) return { text: '本地有修改', style: 'warn', title: '本地改过还没上传' };
  if (local.link.version < work.version) {
    return { text: '云端有新版本', style: 'new', title: `本地是第 ${local.link.version} 版` };
  }
  return { text: '已下载', style: 'done' };
}

export interface SpaceView {
  id: string;
  name: string;
  works: readonly Work[];
  folderPath(folder: string | null, withSpace: boolean): string;
}

/** The cloud column of a linked local draft: its tag (if any) and where its work lies. */
export function annotation(
  link: CloudLink,
  local: { busy: boolean; modified: boolean },
  current: SpaceView | null,
  spaces: readonly SpaceSummary[],
): { tag: Tag | null; location: string } {
  let location: string;
  let work: Work | undefined;
  if (current && current.id === link.spaceId) {
    work = current.works.find((w) => w.id === link.workId);
    if (!work) location = `${current.name}（已删除）`;
    else if (isDeleted(work)) location = `${current.name} 回收站`;
    else location = current.folderPath(work.folderId, true);
  } else {
    location = spaces.find((s) => s.id === link.spaceId)?.name ?? '云空间';
  }
  let tag: Tag | null = null;
  if (local.busy) tag = { text: '传输中', style: 'busy' };
  else if (local.modified) tag = { text: '未上传', style: 'warn' };
  else if (work && work.version > link.version) tag = { text: '云端有新版本', style: 'new' };
  return { tag, location };
}

/** The spaces an unlinked (or stranded) draft may go to: live and enabled, the current one first. */
export function uploadCandidates(spaces: readonly SpaceSummary[], currentId: string | null): SpaceSummary[] {
  const ok = spaces.filter((s) => !isDeleted(s) && s.enabled);
  const cur = ok.filter((s) => s.id === currentId);
  return [...cur, ...ok.filter((s) => s.id !== currentId)];
}

/** The link's space when it is still listed and live: a linked draft goes back there. */
export function linkedSpace(link: CloudLink | null, spaces: readonly SpaceSummary[]): SpaceSummary | undefined {
  if (!link) return undefined;
  return spaces.find((s) => s.id === link.spaceId && !isDeleted(s));
}

/** The muted hint beside a draft in the pick dialog. */
export function pickHint(
  link: CloudLink | null,
  modified: boolean,
  current: SpaceView,
  spaces: readonly SpaceSummary[],
): string {
  const tail = modified ? '（有修改）' : '（没有修改）';
  if (link && link.spaceId === current.id) {
    const work = current.works.find((w) => w.id === link.workId && !isDeleted(w));
    if (work) {
      const folder = work.folderId === null ? '根目录' : current.folderPath(work.folderId, false);
      return `→ ${folder} 里的「${work.name}」${tail}`;
    }
  } else if (link) {
    const space = spaces.find((s) => s.id === link.spaceId);
    if (space) return `→ 传回「${space.name}」${tail}`;
  }
  return '新作品';
}

/** Where an upload from the library stands before any question: refused, decided, or to be asked. */
export type UploadTarget =
  { kind: 'refuse'; text: string } | { kind: 'space'; id: string } | { kind: 'ask'; candidates: SpaceSummary[] };

export function uploadTarget(
  name: string,
  link: CloudLink | null,
  busy: boolean,
  spaces: readonly SpaceSummary[],
  currentId: string | null,
): UploadTarget {
  if (spaces.length === 0) return { kind: 'refuse', text: '连不上云空间，稍后再试。' };
  if (link && busy) return { kind: 'refuse', text: `「${name}」正在传输，看云空间里的「传输」列表。` };
  const back = linkedSpace(link, spaces);
  if (back) return { kind: 'space', id: back.id };
  const candidates = uploadCandidates(spaces, currentId);
  if (candidates.length === 0) {
    return { kind: 'refuse', text: '没有能上传的空间（被站长停用的空间只能查看和下载）。' };
  }
  return candidates.length === 1 ? { kind: 'space', id: candidates[0]!.id } : { kind: 'ask', candidates };
}

/** The refusal of a loaded target space, if any. */
export function spaceRefusal(space: { name: string; enabled: boolean }): string | null {
  return space.enabled ? null : `「${space.name}」被站长停用了，只能查看和下载。`;
}

/** What a download request does before queueing anything. */
export type DownloadStart = { kind: 'busy'; text: string } | { kind: 'open' } | { kind: 'ask' } | { kind: 'queue' };

export function downloadStart(
  work: Pick<Work, 'name' | 'version'>,
  busy: boolean,
  local: { link: CloudLink | null; modified: boolean } | null,
  open: boolean,
): DownloadStart {
  if (busy) return { kind: 'busy', text: `「${work.name}」正在传输，看「传输列表」` };
  if (!local) return { kind: 'queue' };
  if (open && !local.modified && (local.link?.version ?? 0) >= work.version) return { kind: 'open' };
  return local.modified ? { kind: 'ask' } : { kind: 'queue' };
}

/** A committed, live work of exactly this name in this folder: the upload asks about it. */
export function sameNamedWork(works: readonly Work[], folder: string | null, name: string): Work | undefined {
  return works.find((w) => !isDeleted(w) && w.folderId === folder && w.name === name && w.version > 0);
}

// ---- The transfer list

export type TaskState = 'waiting' | 'running' | 'done' | 'error' | 'cancelled';

/** The fields of a transfer task the list shows. */
export interface TaskLike {
  kind: 'up' | 'down';
  name: string;
  state: TaskState;
  step: string;
  total: number;
  base: number;
  cur: number;
  error?: string;
}

export const isActive = (t: { state: TaskState }): boolean => t.state === 'waiting' || t.state === 'running';

export function counts(tasks: readonly TaskLike[]): { up: number; down: number; all: number } {
  const up = tasks.filter((t) => t.kind === 'up' && isActive(t)).length;
  const down = tasks.filter((t) => t.kind === 'down' && isActive(t)).length;
  return { up, down, all: up + down };
}

export interface TaskRow {
  info: string;
  bad: boolean;
  progress: number;
  cancellable: boolean;
  faded: boolean;
}

export function taskRow(t: TaskLike): TaskRow {
  if (t.state === 'error') {
    return { info: t.error || '出错了', bad: true, progress: progressOf(t), cancellable: false, faded: false };
  }
  let info = t.step;
  if (t.state === 'running' && t.total > 0) info += ` · ${formatSize(t.base + t.cur)} / ${formatSize(t.total)}`;
  return {
    info,
    bad: false,
    progress: progressOf(t),
    cancellable: isActive(t),
    faded: t.state === 'done' || t.state === 'cancelled',
  };
}

function progressOf(t: TaskLike): number {
  if (t.total > 0) return Math.min(1, (t.base + t.cur) / t.total);
  return t.state === 'done' ? 1 : 0;
}

/** The rows of one tab, newest first. */
export function tabTasks<T extends TaskLike>(tasks: readonly T[], kind: 'up' | 'down'): T[] {
  return tasks.filter((t) => t.kind === kind).reverse();
}

export function emptyTabText(kind: 'up' | 'down'): string {
  return `当前暂无${kind === 'up' ? '正在上传' : '正在下载'}的项目`;
}

/** The sequence of task states: a change in it redraws at once. */
export const stateKey = (tasks: readonly TaskLike[]): string => tasks.map((t) => t.state).join(',');

// ---- Space full

export interface QuotaDetails {
  quota?: unknown;
  used?: unknown;
  need?: unknown;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function quotaQuestion(
  space: SpaceSummary | undefined,
  message: string,
  d: QuotaDetails,
): { title: string; desc: string } {
  const title = `「${space?.name ?? '空间'}」空间不够了`;
  if (!space) return { title, desc: message };
  const quota = num(d.quota);
  const left = Math.max(0, quota - num(d.used));
  const hint = isOwner(space) ? '或者联系站长加大空间' : '或者请所有者联系站长加大空间';
  return {
    title,
    desc:
      `这次要上传 ${cloudSize(num(d.need))}，空间还剩 ${cloudSize(left)}（共 ${cloudSize(quota)}）。` +
      `可以删掉不用的作品，回收站里的也占容量，可以彻底删除；${hint}。`,
  };
}
