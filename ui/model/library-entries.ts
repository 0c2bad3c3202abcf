// The library's view of the drafts: a small summary of each, kept by the host between starts
// under a stamp of the draft.json it was made from, so the home page need not read and parse
// every draft to list them. Whatever needs the draft itself reads it then (`loadDraftEntry`).
import { invoke } from '../host/invoke';
import { normalizeDraft } from './draft';
import { joinPath, rebaseDraftPaths } from './paths';
import { readCloudLink, readTrash, type CloudLink, type DraftEntry, type TrashRecord } from './storage';
import { draftDuration, usedSize } from './timeline';
import type { Draft } from './types';

/** What a library row shows of a draft. */
export interface DraftSummary {
  name: string;
  updatedAt: number;
  /** Bytes of the media the timeline uses. */
  size: number;
  duration: number;
  /** The draft has a cover picture (cover.png in its directory). */
  cover: boolean;
  /** Without a cover, the first picture on the visual track, if any. */
  thumb: string | null;
}

export interface LibraryEntry {
  dir: string;
  summary: DraftSummary;
  mtime: number;
  cloud: CloudLink | null;
  trash: TrashRecord | null;
}

// Part of the kept text, so that summaries of another shape are made anew rather than misread.
const SHAPE = 1;

export function summarize(draft: Draft): DraftSummary {
  const used = new Set(draft.visual.map((c) => c.materialId));
  const image = draft.materials.find((m) => m.kind === 'image' && used.has(m.id));
  return {
    name: draft.name,
    updatedAt: typeof draft.updatedAt === 'number' ? draft.updatedAt : 0,
    size: usedSize(draft),
    duration: draftDuration(draft),
    cover: Boolean(draft.cover),
    thumb: image ? image.path : null,
  };
}

function parseSummary(text: string | null): DraftSummary | null {
  if (text === null) return null;
  try {
    const v = JSON.parse(text) as Partial<DraftSummary> & { shape?: number };
    const ok =
      v.shape === SHAPE &&
      typeof v.name === 'string' &&
      typeof v.updatedAt === 'number' &&
      typeof v.size === 'number' &&
      typeof v.duration === 'number' &&
      typeof v.cover === 'boolean' &&
      (v.thumb === null || typeof v.thumb === 'string');
    return ok
      ? {
          name: v.name!,
          updatedAt: v.updatedAt!,
          size: v.size!,
          duration: v.duration!,
          cover: v.cover!,
          thumb: v.thumb!,
        }
      : null;
  } catch {
    return null;
  }
}

function parseDraft(text: string, dir: string): Draft | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
    return rebaseDraftPaths(normalizeDraft(value as Record<string, unknown>), dir);
  } catch {
    return null;
  }
}

/**
 * Every readable draft, newest first, as summaries. Drafts without a kept summary (new, changed
 * in any way, or never summarised) are read and summarised now, and the summaries handed back to
 * the host for next time; a draft.json that does not parse is left out, as in the full listing.
 */
export async function loadLibraryEntries(): Promise<LibraryEntry[]> {
  const items = await invoke('list_draft_summaries');
  const entries: LibraryEntry[] = [];
  const made: Record<string, string> = {};
  for (const item of items) {
    let summary = parseSummary(item.summary);
    if (!summary) {
      const text =
        item.json ?? (await invoke('read_text', { path: joinPath(item.dir, 'draft.json') }).catch(() => null));
      const draft = text === null ? null : parseDraft(text, item.dir);
      if (!draft) continue;
      summary = summarize(draft);
      if (item.stamp !== '' && item.json !== null)
        made[item.dir] = `${item.stamp} ${JSON.stringify({ shape: SHAPE, ...summary })}`;
    }
    entries.push({
      dir: item.dir,
      summary,
      mtime: item.mtime_ms,
      cloud: readCloudLink(item.cloud),
      trash: readTrash(item.trash),
    });
  }
  // Not waited for: the list is drawn meanwhile, and a lost save only costs the work again.
  if (Object.keys(made).length > 0) invoke('save_draft_summaries', { summaries: made }).catch(() => undefined);
  return entries.sort((a, b) => b.summary.updatedAt - a.summary.updatedAt);
}

/** The draft of a library entry, read now; rejects when it is gone or no longer parses. */
export async function loadDraftEntry(entry: LibraryEntry): Promise<DraftEntry> {
  const path = joinPath(entry.dir, 'draft.json');
  const [text, info] = await Promise.all([invoke('read_text', { path }), invoke('file_info', { path })]);
  const draft = parseDraft(text, entry.dir);
  if (!draft) throw new Error(`${path}: 不是合法的 JSON`);
  return { dir: entry.dir, draft, mtime: info.mtime_ms, cloud: entry.cloud, trash: entry.trash };
}
