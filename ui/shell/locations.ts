// Locations among folders kept in a flat list linked by `parentId`: the shared rules of the
// location chooser and the library (paths, validity, the remembered recent choices).

export interface FolderLike {
  id: string;
  name: string;
  parentId: string | null;
}

/** The root is null; a folder location is its id. */
export type Location = string | null;

export const RECENT_LIMIT = 3;

/**
 * The chain of folders from the top level down to `id` (inclusive). Stored data may hold a
 * cycle or a dangling parent: a folder met twice ends the walk, a missing one ends it too.
 */
export function folderChain<F extends FolderLike>(folders: readonly F[], id: string | null): F[] {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const chain: F[] = [];
  const seen = new Set<string>();
  let cur = id === null ? undefined : byId.get(id);
  while (cur && !seen.has(cur.id)) {
    seen.add(cur.id);
    chain.unshift(cur);
    cur = cur.parentId === null ? undefined : byId.get(cur.parentId);
  }
  return chain;
}

/** The folder and every folder below it. */
export function subtreeIds(folders: readonly FolderLike[], id: string): Set<string> {
  const ids = new Set([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const f of folders) {
      if (f.parentId !== null && ids.has(f.parentId) && !ids.has(f.id)) {
        ids.add(f.id);
        grew = true;
      }
    }
  }
  return ids;
}

/** The root, or an existing folder that neither is banned nor lies inside a banned one. */
export function isValidLocation(
  folders: readonly FolderLike[],
  loc: Location,
  ban: ReadonlySet<string> = new Set(),
): boolean {
  if (loc === null) return true;
  if (!folders.some((f) => f.id === loc)) return false;
  return !folderChain(folders, loc).some((f) => ban.has(f.id));
}

/** The stored recent list: a non-empty string is a folder, anything else the root. */
export function parseRecent(text: string | null): Location[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map((v) => (typeof v === 'string' && v !== '' ? v : null));
}

/** The newest choice first, no duplicates, at most three. */
export function pushRecent(list: readonly Location[], loc: Location): Location[] {
  return [loc, ...list.filter((l) => l !== loc)].slice(0, RECENT_LIMIT);
}

export function serializeRecent(list: readonly Location[]): string {
  return JSON.stringify(list.map((l) => l ?? ''));
}
