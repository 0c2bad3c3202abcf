// Paths as texts: either separator is read, the platform's separator is written.
import { pathSeparator } from './platform';
import type { Draft } from './types';

const SEPARATORS = /[\\/]/;

export function joinPath(first: string, ...rest: string[]): string {
  return [first.replace(/[\\/]+$/, ''), ...rest].join(pathSeparator());
}

export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** Lower-case extension of the file name; "" when the name has no dot. */
export function fileExt(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function components(path: string): string[] {
  return path.split(SEPARATORS).filter((part) => part !== '');
}

/**
 * A path that lies inside ".../drafts/<name>/..." where <name> is the last component of `dir`
 * is moved under `dir`; any other path is returned as it is.
 */
export function rebasePath(path: string, dir: string): string {
  const name = components(dir).pop();
  if (!path || !name) return path;
  const parts = components(path);
  for (let i = parts.length - 3; i >= 0; i--) {
    if (parts[i] === 'drafts' && parts[i + 1] === name) {
      return joinPath(dir, ...parts.slice(i + 2));
    }
  }
  return path;
}

/** Rewrites, in place, the paths of a draft whose directory (and media) may have moved. */
export function rebaseDraftPaths(draft: Draft, dir: string): Draft {
  for (const material of Array.isArray(draft.materials) ? draft.materials : []) {
    if (typeof material?.path === 'string') material.path = rebasePath(material.path, dir);
  }
  const cover = draft.cover;
  if (cover?.source === 'image' && typeof cover.path === 'string') {
    cover.path = rebasePath(cover.path, dir);
  }
  return draft;
}
