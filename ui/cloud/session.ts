// The one sign-in state of the document: held here, saved to auth.json through the host after
// every change, and announced to listeners when the user signs in, out, or changes.
import { invoke } from '../host';
import { isObj, isNonEmpty, isUser } from './shape';
import type { AuthState, User } from './types';

export type AuthListener = (user: User | null) => void;

export interface AuthStorage {
  load(): Promise<string | null>;
  save(content: string | null): Promise<void>;
}

const storage: AuthStorage = {
  load: () => invoke('auth_load'),
  save: async (content) => {
    await invoke('auth_save', { content });
  },
};

let auth: AuthState | null = null;
// Bumped by every sign-in and sign-out: an answer to a request of an earlier sign-in must not
// sign out, or renew the token of, the one that followed it.
let epoch = 0;
const listeners = new Set<AuthListener>();
let saving: Promise<void> = Promise.resolve();

export function currentUser(): User | null {
  return auth?.user ?? null;
}

export function currentToken(): string | null {
  return auth?.token ?? null;
}

export function authEpoch(): number {
  return epoch;
}

/** Signed in with a nickname chosen. */
export function hasNickname(user: User | null = currentUser()): boolean {
  return user !== null && typeof user.nickname === 'string' && user.nickname !== '';
}

export function onAuthChange(fn: AuthListener): void {
  listeners.add(fn);
}

function notify(): void {
  const user = currentUser();
  for (const fn of [...listeners]) {
    try {
      fn(user);
    } catch (err) {
      console.error('auth listener failed', err);
    }
  }
}

/** Queues a save of the state as it is now; saves run one after another, in order. */
function save(): Promise<void> {
  const content = auth ? JSON.stringify(auth) : null;
  saving = saving
    .catch(() => undefined)
    .then(() => storage.save(content))
    .catch((err: unknown) => console.warn('auth.json not saved', err));
  return saving;
}

/** A saved or received state is usable only with a non-empty token and a user. */
export function isAuthState(v: unknown): v is AuthState {
  return isObj(v) && isNonEmpty(v.token) && isUser(v.user);
}

export function setAuth(next: AuthState | null): Promise<void> {
  auth = next ? { ...next } : null;
  epoch++;
  const saved = save();
  notify();
  return saved;
}

export function setUser(user: User): Promise<void> {
  if (!auth) return Promise.resolve();
  auth = { ...auth, user };
  const saved = save();
  notify();
  return saved;
}

/** A renewed token from an answer to a request made in sign-in `sentIn`; not announced. */
export function adoptToken(token: string, sentIn: number): Promise<void> {
  if (!auth || sentIn !== epoch || token === '' || token === auth.token) return Promise.resolve();
  auth = { ...auth, token };
  return save();
}

/** Merges the members of the token refresh answer, keeping the state usable. */
export function mergeAuth(extra: Record<string, unknown>, sentIn: number): void {
  if (!auth || sentIn !== epoch) return;
  const merged: Record<string, unknown> = { ...auth };
  for (const [k, v] of Object.entries(extra)) {
    if (k === 'token' && !isNonEmpty(v)) continue;
    if (k === 'user' && !isUser(v)) continue;
    merged[k] = v;
  }
  auth = merged as AuthState;
}

/** Replaces the user of the restored state without announcing it (the restore announces once). */
export function replaceUserQuietly(user: User, sentIn: number): void {
  if (auth && sentIn === epoch) auth = { ...auth, user };
}

/** Reads auth.json; anything unusable counts as signed out. */
export async function readSavedAuth(): Promise<AuthState | null> {
  let text: string | null;
  try {
    text = await storage.load();
  } catch {
    return null;
  }
  if (typeof text !== 'string' || text === '') return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return isAuthState(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

/** Starts from a saved state without saving or announcing it (the restore does both later). */
export function adoptSaved(state: AuthState | null): number {
  auth = state;
  return ++epoch;
}

export function announce(): Promise<void> {
  const saved = save();
  notify();
  return saved;
}
