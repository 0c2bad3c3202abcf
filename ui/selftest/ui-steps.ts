// The UI variant: a list of steps from the configuration, played against the live page, with a
// log rewritten after every step so that an outside driver can follow it.
import { joinPath } from '../model';
import type { UiStep } from './config';
import { fileExists, sleep, waitUntil, writeJson, writeText } from './io';
import { errorMessage } from './runner';
import { UI } from './texts';

export type LogEntry =
  | { i: number; step: string; ms: number }
  | { i: number; step: string; error: string }
  | { i: number; eval: string; result: unknown }
  | { done: true };

const SHOT_SETTLE_MS = 300;
const SHOT_TIMEOUT_MS = 30_000;
const SHOT_POLL_MS = 150;
const WAIT_FOR_MS = 20_000;
const TOUCH_MOVE_MS = 16;

function visible(el: Element): boolean {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
}

export function findVisible(selector: string, text?: string): HTMLElement | null {
  for (const el of document.querySelectorAll<HTMLElement>(selector)) {
    if (visible(el) && (text === undefined || (el.textContent ?? '').includes(text))) return el;
  }
  return null;
}

function pointer(type: string, x: number, y: number, id: number, kind = 'touch'): void {
  const target = document.elementFromPoint(x, y) ?? document.body;
  const init: PointerEventInit = {
    bubbles: true,
    cancelable: true,
    clientX: x,
    clientY: y,
    pointerId: id,
    pointerType: kind,
    isPrimary: id === 1,
    buttons: type === 'pointerup' ? 0 : 1,
  };
  target.dispatchEvent(new PointerEvent(type, init));
}

/** Drags one synthetic touch along `points` over `ms`, one move every 16 ms. */
export async function touchDrag(points: number[][], ms = 300): Promise<void> {
  if (points.length === 0) return;
  const steps = Math.max(1, Math.round(ms / TOUCH_MOVE_MS));
  const at = (f: number): [number, number] => {
    const pos = f * (points.length - 1);
    const i = Math.min(points.length - 2, Math.floor(pos));
    if (points.length === 1) return [points[0]![0]!, points[0]![1]!];
    const k = pos - i;
    const [a, b] = [points[i]!, points[i + 1]!];
    return [a[0]! + (b[0]! - a[0]!) * k, a[1]! + (b[1]! - a[1]!) * k];
  };
  pointer('pointerdown', ...at(0), 1);
  for (let s = 1; s <= steps; s++) {
    await sleep(TOUCH_MOVE_MS);
    pointer('pointermove', ...at(s / steps), 1);
  }
  pointer('pointerup', ...at(1), 1);
}

/** Two synthetic touches on a horizontal line through (x, y), spread from `from` to `to`. */
export async function pinch(x: number, y: number, from: number, to: number, ms = 300): Promise<void> {
  const steps = Math.max(1, Math.round(ms / TOUCH_MOVE_MS));
  const place = (type: string, d: number): void => {
    pointer(type, x - d / 2, y, 1);
    pointer(type, x + d / 2, y, 2);
  };
  place('pointerdown', from);
  for (let s = 1; s <= steps; s++) {
    await sleep(TOUCH_MOVE_MS);
    place('pointermove', from + ((to - from) * s) / steps);
  }
  place('pointerup', to);
}

const AsyncFunction = Object.getPrototypeOf(async () => undefined).constructor as new (
  body: string,
) => () => Promise<unknown>;

function stepName(s: UiStep): string {
  for (const key of ['click', 'waitFor', 'wait', 'shot', 'eval', 'touch', 'pinch'] as const) {
    if (key in s) return key === 'eval' ? 'eval' : `${key} ${JSON.stringify(s[key])}`.slice(0, 120);
  }
  return JSON.stringify(s).slice(0, 120);
}

/** Runs one step; returns the eval result for `eval` steps. */
async function runStep(s: UiStep, outDir: string): Promise<unknown> {
  if (typeof s.click === 'string') {
    const el = findVisible(s.click, s.text);
    if (!el) throw new Error(UI.notFound(s.click, s.text));
    el.click();
  } else if (typeof s.wait === 'number') {
    await sleep(Math.max(0, s.wait));
  } else if (typeof s.waitFor === 'string') {
    const sel = s.waitFor;
    await waitUntil(() => findVisible(sel, s.text) !== null, s.timeout ?? WAIT_FOR_MS, UI.waitFailed(sel, s.text));
  } else if (typeof s.shot === 'string') {
    if (/[\\/]/.test(s.shot)) throw new Error(UI.shotFailed(s.shot));
    await sleep(SHOT_SETTLE_MS);
    await writeText(joinPath(outDir, `${s.shot}.req`), '');
    const done = joinPath(outDir, `${s.shot}.done`);
    await waitUntil(() => fileExists(done), SHOT_TIMEOUT_MS, UI.shotFailed(s.shot), SHOT_POLL_MS);
  } else if (typeof s.eval === 'string') {
    return await new AsyncFunction(s.eval)();
  } else if ('touch' in s && (Array.isArray(s.points) || Array.isArray(s.touch))) {
    await touchDrag((Array.isArray(s.points) ? s.points : s.touch) as number[][], s.ms);
  } else if (s.pinch !== undefined) {
    const p = typeof s.pinch === 'object' ? s.pinch : {};
    await pinch(p.x ?? s.x ?? 0, p.y ?? s.y ?? 0, p.from ?? s.from ?? 100, p.to ?? s.to ?? 200, p.ms ?? s.ms);
  } else {
    throw new Error(UI.unknownStep);
  }
  return undefined;
}

function jsonSafe(value: unknown): unknown {
  try {
    return JSON.parse(JSON.stringify(value ?? null)) as unknown;
  } catch {
    return String(value);
  }
}

export async function runUiSteps(steps: readonly UiStep[], outDir: string): Promise<LogEntry[]> {
  const log: LogEntry[] = [];
  const path = joinPath(outDir, 'ui-log.json');
  for (const [i, s] of steps.entries()) {
    const t0 = performance.now();
    try {
      const result = await runStep(s, outDir);
      if (typeof s.eval === 'string') log.push({ i, eval: s.eval.slice(0, 80), result: jsonSafe(result) });
      else log.push({ i, step: stepName(s), ms: Math.round(performance.now() - t0) });
    } catch (err) {
      log.push({ i, step: stepName(s), error: errorMessage(err) });
      await writeJson(path, log);
      break;
    }
    await writeJson(path, log);
  }
  log.push({ done: true });
  await writeJson(path, log);
  return log;
}
