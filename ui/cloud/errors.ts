// How a failed API answer becomes the one error the cloud pages show, and what it does to the
// sign-in. Kept free of I/O so the whole table can be checked case by case.

export const MSG_NETWORK = '连不上服务器，请检查网络';
export const MSG_TOO_MANY = '操作太频繁，请稍后再试';
export const MSG_SIGNED_OUT = '登录已失效，请重新登录';
/** A 2xx answer that is not the record the endpoint promises: ours, the service gives none. */
export const MSG_BAD_ANSWER = '服务器的回答看不懂，请稍后再试';

export const serverError = (status: number): string => `服务器出错（HTTP ${status}）`;

/** The error of every API failure; `status` is 0 when no answer arrived. */
export class CloudError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly details?: unknown,
  ) {
    super(message);
    this.name = 'CloudError';
  }
}

/** What a failure does to the sign-in besides failing the request. */
export type FailureAction = 'none' | 'sign-out' | 'clear-nickname';

export interface Failure {
  status: number;
  message: string;
  details?: unknown;
  action: FailureAction;
}

export interface FailureContext {
  /** The request carried the bearer token. */
  authorised: boolean;
  /** The signed-in user's nickname is not null (a null one needs no clearing). */
  hasNickname: boolean;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function serverMessage(body: unknown): string | undefined {
  if (!isObject(body)) return undefined;
  const e = body.error;
  return typeof e === 'string' && e.trim() !== '' ? e : undefined;
}

/** Classifies a non-2xx answer (`status` 0: none arrived); `body` is the parsed JSON or null. */
export function classifyFailure(status: number, body: unknown, ctx: FailureContext): Failure {
  if (status === 0) return { status: 0, message: MSG_NETWORK, action: 'none' };
  if (status === 429) return { status, message: serverMessage(body) ?? MSG_TOO_MANY, action: 'none' };
  if (status === 401 && ctx.authorised) return { status, message: MSG_SIGNED_OUT, action: 'sign-out' };
  const details = isObject(body) && 'details' in body ? body.details : undefined;
  const needsNickname = status === 403 && isObject(details) && details.needNickname === true;
  return {
    status,
    message: serverMessage(body) ?? serverError(status),
    ...(details !== undefined ? { details } : {}),
    action: needsNickname && ctx.hasNickname ? 'clear-nickname' : 'none',
  };
}

/** The message of any rejection, for the places that show one text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}
