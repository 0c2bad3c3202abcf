// Draft directories on disk, through the host's draft-storage commands.
import { draftJson, newDraft, normalizeDraft } from './draft';
import type { ListedDraft } from '../host/commands';
// The page's one bridge to the host (tests answer through `setInvoke`).
import { invoke } from '../host/invoke';
import { joinPath, rebaseDraftPaths } from './paths';
import type { Draft } from './types';

export interface DraftFile {
  dir: string;
  draft: Draft;
  mtime: number;
}

export interface TrashRecord {
  deletedAt: number;
  folderId: string | null;
  [field: string]: unknown;
}

export interface CloudLink {
  spaceId: string;
  workId: string;
  version: number;
  syncedAt: number;
  folderId: string | null;
  [field: string]: unknown;
}

export interface DraftEntry extends DraftFile {
  cloud: CloudLink | null;
  trash: TrashRecord | null;
}

// Asked once per page life; a failure is not remembered, so the next call asks again.
let rootAnswer: Promise<string> | null = null;

export function draftsRoot(): Promise<string> {
  rootAnswer ??= invoke('drafts_root').catch((err: unknown) => {
    rootAnswer = null;
    throw err;
  });
  return rootAnswer;
}

export async function createDraft(name: string): Promise<DraftFile> {
  const draft = newDraft(name);
  const dir = joinPath(await draftsRoot(), draft.id);
  await writeDraftFile(dir, draft);
  return { dir, draft, mtime: draft.updatedAt };
}

export async function writeDraftFile(dir: string, draft: Draft): Promise<void> {
  await invoke('write_text_atomic', {
    path: joinPath(dir, 'draft.json'),
    content: draftJson(draft),
  });
}

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/** A present but unreadable marker still means "deleted". */
export function readTrash(text: string | null): TrashRecord | null {
  if (text === null) return null;
  const stored = parseObject(text) ?? {};
  return {
    ...stored,
    deletedAt: typeof stored.deletedAt === 'number' ? stored.deletedAt : 0,
    folderId: typeof stored.folderId === 'string' ? stored.folderId : null,
  };
}

/** A link that does not parse or names no space means "not linked". */
export function readCloudLink(text: string | null): CloudLink | null {
  const stored = text === null ? null : parseObject(text);
  if (!stored || typeof stored.spaceId !== 'string' || stored.spaceId === '') return null;
  return {
    ...stored,
    spaceId: stored.spaceId,
    workId: typeof stored.workId === 'string' ? stored.workId : '',
    version: typeof stored.version === 'number' ? stored.version : 0,
    syncedAt: typeof stored.syncedAt === 'number' ? stored.syncedAt : 0,
    folderId: typeof stored.folderId === 'string' ? stored.folderId : null,
  };
}

function toEntry(item: ListedDraft): DraftEntry | null {
  const stored = parseObject(item.json);
  if (!stored) return null;
  return {
    dir: item.dir,
    draft: rebaseDraftPaths(normalizeDraft(stored), item.dir),
    mtime: item.mtime_ms,
    cloud: readCloudLink(item.cloud),
    trash: readTrash(item.trash),
  };
}

function updatedAt(entry: DraftEntry): number {
  return typeof entry.draft.updatedAt === 'number' ? entry.draft.updatedAt : 0;
}

/** Every readable draft under the drafts root, the most recently saved first. */
export async function loadDraftEntries(): Promise<DraftEntry[]> {
  const items = await invoke('list_drafts');
  const entries: DraftEntry[] = [];
  for (const item of items) {
    const entry = toEntry(item);
    if (entry) entries.push(entry);
  }
  return entries.sort((a, b) => updatedAt(b) - updatedAt(a));
}
