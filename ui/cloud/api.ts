// The one way to the cloud API: base address from the host, JSON bodies, the bearer token, token
// renewal from `X-Member-Token`, a timeout, and every failure turned into a CloudError.
import { invoke } from '../host';
import { CloudError, MSG_BAD_ANSWER, MSG_NETWORK, classifyFailure } from './errors';
import { isObj, isUser } from './shape';
import {
  adoptSaved,
  adoptToken,
  announce,
  authEpoch,
  currentToken,
  currentUser,
  mergeAuth,
  readSavedAuth,
  replaceUserQuietly,
  setAuth,
  setUser,
} from './session';
import type { User } from './types';

/** No answer within this time counts as no answer at all (a commit carries a whole draft). */
export const REQUEST_TIMEOUT_MS = 60_000;
/** Larger answers are not read: nothing the client asks for comes near it. */
export const MAX_ANSWER_BYTES = 32 << 20;

const UNAUTHORISED_PATHS = new Set(['/sms', '/sms-login']);

const rejectedListeners = new Set<() => void>();

/** Called once per sign-in that the service ends by refusing its token. */
export function onTokenRejected(fn: () => void): void {
  rejectedListeners.add(fn);
}

// Asked once per page life; a failure is not remembered, so the next request asks again.
let baseAnswer: Promise<string> | null = null;

export function apiBase(): Promise<string> {
  baseAnswer ??= invoke('api_base').then(
    (b) => String(b).replace(/\/+$/, ''),
    (err: unknown) => {
      baseAnswer = null;
      throw err;
    },
  );
  return baseAnswer;
}

async function send(url: string, init: RequestInit): Promise<Response> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
  try {
    return await fetch(url, { ...init, signal: abort.signal });
  } catch {
    throw new CloudError(0, MSG_NETWORK);
  } finally {
    clearTimeout(timer);
  }
}

/** The body as text, refusing to hold more than MAX_ANSWER_BYTES. */
async function readText(res: Response): Promise<string> {
  const declared = Number(res.headers.get('content-length') ?? NaN);
  if (declared > MAX_ANSWER_BYTES) throw new CloudError(res.status, MSG_BAD_ANSWER);
  if (!res.body) return '';
  const reader = res.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    let chunk: ReadableStreamReadResult<Uint8Array>;
    try {
      chunk = await reader.read();
    } catch {
      throw new CloudError(0, MSG_NETWORK);
    }
    if (chunk.done) break;
    size += chunk.value.byteLength;
    if (size > MAX_ANSWER_BYTES) {
      void reader.cancel();
      throw new CloudError(res.status, MSG_BAD_ANSWER);
    }
    parts.push(chunk.value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.byteLength;
  }
  return new TextDecoder().decode(all);
}

function parseJson(text: string): unknown {
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/**
 * Sends one request; completes with the parsed JSON answer (null when it is empty or not JSON)
 * or fails with a CloudError.
 */
export async function apiRequest(method: string, path: string, body?: unknown): Promise<unknown> {
  let base: string;
  try {
    base = await apiBase();
  } catch {
    throw new CloudError(0, MSG_NETWORK);
  }
  const token = UNAUTHORISED_PATHS.has(path) ? null : currentToken();
  const sentIn = authEpoch();
  const headers: Record<string, string> = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token !== null) headers.Authorization = `Bearer ${token}`;
  const res = await send(base + path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const renewed = token !== null ? res.headers.get('X-Member-Token') : null;
  if (renewed) void adoptToken(renewed, sentIn);
  const parsed = parseJson(await readText(res));
  if (res.status >= 200 && res.status < 300) return parsed;

  const user = currentUser();
  const failure = classifyFailure(res.status, parsed, {
    authorised: token !== null,
    hasNickname: user !== null && user.nickname !== null,
  });
  // Only the first 401 of a sign-in signs out; the requests that were in flight with it fail
  // quietly after it.
  if (failure.action === 'sign-out' && sentIn === authEpoch() && currentToken() !== null) {
    void setAuth(null);
    for (const fn of [...rejectedListeners]) fn();
  }
  if (failure.action === 'clear-nickname' && user && sentIn === authEpoch()) {
    void setUser({ ...user, nickname: null });
  }
  throw new CloudError(failure.status, failure.message, failure.details);
}

/** Segments of a path, each percent-encoded as a URI component. */
export function seg(value: string): string {
  return encodeURIComponent(value);
}

/** Restores the saved sign-in and refreshes it with the service; completes with the user. */
export async function loadAuth(): Promise<User | null> {
  const saved = await readSavedAuth();
  const sentIn = adoptSaved(saved);
  if (!saved) {
    await announce();
    return null;
  }
  try {
    const extra = await apiRequest('POST', '/token');
    if (isObj(extra)) mergeAuth(extra, sentIn);
  } catch {
    // The saved sign-in stays; a 401 has already signed out.
  }
  try {
    const me = await apiRequest('GET', '/me');
    if (isObj(me) && isUser(me.user)) replaceUserQuietly(me.user as User, sentIn);
  } catch {
    // As above.
  }
  if (sentIn === authEpoch()) await announce();
  return currentUser();
}
