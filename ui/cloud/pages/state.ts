// The cloud page state every cloud page reads: the spaces list, the plan, the current space and
// the works browser's place in it. One object, changed only through the functions below.
import type { LibraryEntry } from '../../model';
import { SPACE_KEY } from '../config';
import { CloudError } from '../errors';
import * as api from '../endpoints';
import { allowance, folderPathText, isDeleted } from '../spaces-model';
import type { CurrentSpace, Plan, SpaceSummary } from '../types';

export interface CloudState {
  spaces: SpaceSummary[];
  plan: Plan | null;
  currentId: string | null;
  current: CurrentSpace | null;
  /** The works browser's folder inside the current space (null: root). */
  folder: string | null;
  bin: boolean;
  drafts: LibraryEntry[];
}

function readStoredSpace(): string | null {
  try {
    return localStorage.getItem(SPACE_KEY);
  } catch {
    return null;
  }
}

export const cloud: CloudState = {
  spaces: [],
  plan: null,
  currentId: readStoredSpace(),
  current: null,
  folder: null,
  bin: false,
  drafts: [],
};

/** Makes `id` current; a different space starts at its root, outside the bin, unsearched. */
export function selectSpace(id: string | null): void {
  if (id !== cloud.currentId) {
    cloud.folder = null;
    cloud.bin = false;
    const search = document.getElementById('cloud-search') as HTMLInputElement | null;
    if (search) search.value = '';
  }
  cloud.currentId = id;
  try {
    if (id === null) localStorage.removeItem(SPACE_KEY);
    else localStorage.setItem(SPACE_KEY, id);
  } catch {
    // The choice then lasts for this page life only.
  }
}

const liveSpaces = (): SpaceSummary[] => cloud.spaces.filter((s) => !isDeleted(s));

export async function loadSpaces(): Promise<void> {
  const { spaces, plan } = await api.listSpaces();
  cloud.spaces = spaces;
  if (plan) cloud.plan = plan;
}

/** A request for a space sent before the list said whether it is still the one to show. */
export interface EarlySpace {
  id: string;
  answer: Promise<CurrentSpace>;
}

/** Asks for the remembered space at once, so that it travels beside the spaces list. */
export function fetchEarly(): EarlySpace | null {
  const id = cloud.currentId;
  if (id === null) return null;
  const answer = api.getSpace(id);
  answer.catch(() => undefined);
  return { id, answer };
}

/**
 * Loads the current space, falling back once to the first live space when it has vanished. An
 * early answer for the same space stands in for the first request.
 */
export async function loadCurrentSpace(early: EarlySpace | null = null): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    const live = liveSpaces();
    if (!live.some((s) => s.id === cloud.currentId)) selectSpace(live[0]?.id ?? null);
    if (cloud.currentId === null) {
      cloud.current = null;
      return;
    }
    try {
      const useEarly = attempt === 1 && early !== null && early.id === cloud.currentId;
      cloud.current = await (useEarly ? early.answer : api.getSpace(cloud.currentId));
      return;
    } catch (err) {
      if (!(err instanceof CloudError) || err.status !== 404 || attempt > 1) throw err;
      await loadSpaces();
      selectSpace(null);
    }
  }
}

/** A current space that is enabled and not deleted: uploads, new folders and edits allowed. */
export function changeable(): boolean {
  const s = cloud.current;
  return s !== null && s.enabled && !isDeleted(s);
}

export function publicAllowance(): { count: number; max: number } {
  return allowance(cloud.spaces, cloud.plan);
}

export function folderPath(id: string | null, withSpace = true): string {
  return folderPathText(cloud.current, id, withSpace);
}

/** Signing out forgets the spaces; the stored space id stays for the next sign-in. */
export function forgetSpaces(): void {
  cloud.spaces = [];
  cloud.current = null;
  cloud.plan = null;
}
