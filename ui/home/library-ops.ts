// The library's operations on draft directories and on its two files, through host commands.
// A failed command rejects; the caller stops there.
import { invoke } from '../host';
import { draftsRoot, joinPath, loadLibraryEntries, newId, writeDraftFile } from '../model';
import type { DraftEntry, LibraryEntry } from '../model';
import { emptyIndex, parseFolderIndex, pruneIndex, splitEntries, type FolderIndex } from './library-model';

const FOLDERS_FILE = 'folders.json';
const TRASH_FILE = 'trash.json';
const CLOUD_FILE = 'cloud.json';

export async function listAll(): Promise<{ drafts: LibraryEntry[]; deleted: LibraryEntry[] }> {
  return splitEntries(await loadLibraryEntries());
}

/** Copies the directory under a fresh id and makes the copy a draft of its own; returns its dir. */
export async function copyDraft(entry: DraftEntry, name: string, now = Date.now()): Promise<string> {
  const id = newId();
  const dir = joinPath(await draftsRoot(), id);
  await invoke('copy_draft', { src: entry.dir, dst: dir });
  // A copy is a new work: it must not upload over the original's cloud work.
  await invoke('remove_in_drafts', { path: joinPath(dir, CLOUD_FILE) });
  const draft = structuredClone(entry.draft);
  Object.assign(draft, { id, name, createdAt: now, updatedAt: now });
  await writeDraftFile(dir, draft);
  return dir;
}

export async function renameDraft(entry: DraftEntry, name: string, now = Date.now()): Promise<void> {
  await writeDraftFile(entry.dir, { ...entry.draft, name, updatedAt: now });
}

export async function moveToDeleted(entry: { dir: string }, folderId: string | null, now = Date.now()): Promise<void> {
  await invoke('write_text_atomic', {
    path: joinPath(entry.dir, TRASH_FILE),
    content: JSON.stringify({ deletedAt: now, folderId }),
  });
}

export async function restoreDraft(entry: { dir: string }): Promise<void> {
  await invoke('remove_in_drafts', { path: joinPath(entry.dir, TRASH_FILE) });
}

export async function removeForGood(entry: { dir: string }): Promise<void> {
  await invoke('remove_draft', { dir: entry.dir });
}

/** A missing or unreadable file is an empty index. */
export async function loadFolderIndex(): Promise<FolderIndex> {
  try {
    const text = await invoke('read_text', { path: joinPath(await draftsRoot(), FOLDERS_FILE) });
    return parseFolderIndex(text);
  } catch {
    return emptyIndex();
  }
}

export async function saveFolderIndex(index: FolderIndex): Promise<void> {
  await invoke('write_text_atomic', {
    path: joinPath(await draftsRoot(), FOLDERS_FILE),
    content: JSON.stringify(index),
  });
}

/** Drops entries of drafts that no longer exist, then saves. */
export async function savePruned(index: FolderIndex, known: readonly { dir: string }[]): Promise<FolderIndex> {
  const pruned = pruneIndex(
    index,
    known.map((e) => e.dir),
  );
  await saveFolderIndex(pruned);
  return pruned;
}
