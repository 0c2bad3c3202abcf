// Checks that a 2xx answer is the record an endpoint promises, so that a proxy's HTML page or a
// half-written answer ends in a message instead of a broken page or a half-made sign-in.
import { CloudError, MSG_BAD_ANSWER } from './errors';

export type Obj = Record<string, unknown>;

export function isObj(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function badAnswer(): CloudError {
  return new CloudError(200, MSG_BAD_ANSWER);
}

export function obj(v: unknown): Obj {
  if (!isObj(v)) throw badAnswer();
  return v;
}

export function field<T>(o: Obj, key: string, test: (v: unknown) => v is T): T {
  const v = o[key];
  if (!test(v)) throw badAnswer();
  return v;
}

export const isStr = (v: unknown): v is string => typeof v === 'string';
export const isNonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';
export const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
export const isBool = (v: unknown): v is boolean => typeof v === 'boolean';
export const isStrOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';

/** A list whose items all pass `item`; any other item makes the whole answer unreadable. */
export function list<T>(v: unknown, item: (x: unknown) => T): T[] {
  if (!Array.isArray(v)) throw badAnswer();
  return v.map(item);
}

export function isUser(v: unknown): boolean {
  return isObj(v) && isNonEmpty(v.id) && (v.nickname === null || v.nickname === undefined || isStr(v.nickname));
}
