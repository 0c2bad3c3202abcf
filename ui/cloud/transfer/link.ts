// `cloud.json`: the link from a local draft directory to its cloud work.
import { invoke } from '../../host';
import { joinPath, readCloudLink } from '../../model';
import type { DraftEntry } from '../../model';
import type { CloudLink } from './types';

export const LINK_FILE = 'cloud.json';

/** The draft's link; a missing, unreadable or space-less file means "not linked". */
export async function readLink(dir: string): Promise<CloudLink | null> {
  let text: string;
  try {
    text = await invoke('read_text', { path: joinPath(dir, LINK_FILE) });
  } catch {
    return null;
  }
  return readCloudLink(text);
}

/** Writes the link whole (a reader never sees half of it), or removes it when there is none. */
export async function writeLink(dir: string, link: CloudLink | null): Promise<void> {
  const path = joinPath(dir, LINK_FILE);
  if (link) {
    const { spaceId, workId, version, syncedAt, folderId } = link;
    await invoke('write_text_atomic', {
      path,
      content: JSON.stringify({ spaceId, workId, version, syncedAt, folderId }),
    });
    return;
  }
  const info = await invoke('file_info', { path });
  if (info.exists) await invoke('remove_in_drafts', { path });
}

/** Linked, and either never committed or edited since the last transfer. */
export function locallyModified(entry: Pick<DraftEntry, 'cloud' | 'draft'>): boolean {
  const link = entry.cloud;
  if (!link) return false;
  const updated = typeof entry.draft.updatedAt === 'number' ? entry.draft.updatedAt : 0;
  return link.version === 0 || updated > link.syncedAt;
}
