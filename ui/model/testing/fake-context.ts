// A deterministic stand-in for a 2D context: every character has a fixed advance in em units
// (CJK 1, white space 0.25, anything else 0.5), letter spacing is added after every character,
// and drawing calls are recorded with the state they were made in.
import type { DrawContext } from '../text-context';

export function advanceEm(ch: string): number {
  if (/\s/u.test(ch)) return 0.25;
  return ch.codePointAt(0)! >= 0x2e80 ? 1 : 0.5;
}

interface State {
  font: string;
  letterSpacing: string;
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  lineJoin: string;
  miterLimit: number;
  globalAlpha: number;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
  textAlign: string;
  textBaseline: string;
}

export interface DrawCall {
  op: string;
  args: unknown[];
  state: State;
}

const INITIAL: State = {
  font: '10px sans-serif',
  letterSpacing: '0px',
  fillStyle: '#000000',
  strokeStyle: '#000000',
  lineWidth: 1,
  lineJoin: 'miter',
  miterLimit: 10,
  globalAlpha: 1,
  shadowColor: 'rgba(0, 0, 0, 0)',
  shadowBlur: 0,
  shadowOffsetX: 0,
  shadowOffsetY: 0,
  textAlign: 'start',
  textBaseline: 'alphabetic',
};

export interface FakeContext extends DrawContext {
  calls: DrawCall[];
  /** The state as a plain record, for comparing before and after. */
  snapshot(): State;
}

/** With `nativeSpacing` false the context has no `letterSpacing`, like older engines. */
export function fakeContext(nativeSpacing = true): FakeContext {
  const state: State = { ...INITIAL };
  const stack: State[] = [];
  const calls: DrawCall[] = [];
  const record =
    (op: string) =>
    (...args: unknown[]) => {
      calls.push({ op, args, state: { ...state } });
    };
  const px = (): number => Number(/([\d.]+)px/.exec(state.font)?.[1] ?? 10);
  const spacing = (): number => (nativeSpacing ? parseFloat(state.letterSpacing) || 0 : 0);
  const ctx = {
    calls,
    snapshot: () => ({ ...state }),
    save: () => void stack.push({ ...state }),
    restore: () => void Object.assign(state, stack.pop() ?? state),
    measureText: (text: string) => {
      let width = 0;
      for (const ch of text) width += advanceEm(ch) * px() + spacing();
      return { width } as TextMetrics;
    },
    translate: record('translate'),
    rotate: record('rotate'),
    fillText: record('fillText'),
    strokeText: record('strokeText'),
    fillRect: record('fillRect'),
    beginPath: record('beginPath'),
    roundRect: record('roundRect'),
    fill: record('fill'),
  };
  const keys = Object.keys(INITIAL).filter((k) => nativeSpacing || k !== 'letterSpacing');
  for (const key of keys as (keyof State)[]) {
    Object.defineProperty(ctx, key, {
      get: () => state[key],
      set: (value: never) => {
        state[key] = value;
      },
      enumerable: true,
    });
  }
  return ctx as unknown as FakeContext;
}
