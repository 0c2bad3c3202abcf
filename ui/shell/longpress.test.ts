import { describe, expect, it } from 'vitest';
import { LongPressTracker, type Timers } from './longpress';

/** Timers driven by hand: `advance(ms)` runs whatever falls due. */
function fakeTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; fn: () => void }>();
  const timers: Timers = {
    set: (fn, ms) => {
      pending.set(next, { at: now + ms, fn });
      return next++;
    },
    clear: (id) => void pending.delete(id),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at <= now) {
        pending.delete(id);
        t.fn();
      }
    }
  };
  return { timers, advance };
}

function setup() {
  const { timers, advance } = fakeTimers();
  const fired: Array<[number, number]> = [];
  const lp = new LongPressTracker(timers, (x, y) => fired.push([x, y]));
  return { lp, advance, fired };
}

describe('long press', () => {
  it('fires at the touch point after 500 ms held still', () => {
    const { lp, advance, fired } = setup();
    lp.down(100, 200, true);
    advance(499);
    expect(fired).toEqual([]);
    advance(1);
    expect(fired).toEqual([[100, 200]]);
  });

  it.each([
    [8, 0, true],
    [0, 8, true],
    [9, 0, false],
    [6, 6, false], // 8.49 px in a straight line
    [5, 6, true], // 7.81 px
  ])('a move of (%i, %i) keeps the press: %s', (dx, dy, fires) => {
    const { lp, advance, fired } = setup();
    lp.down(50, 50, true);
    lp.move(50 + dx, 50 + dy);
    advance(500);
    expect(fired.length).toBe(fires ? 1 : 0);
  });

  it('does nothing on fields and canvases, or when lifted early', () => {
    const { lp, advance, fired } = setup();
    lp.down(0, 0, false);
    advance(600);
    lp.down(0, 0, true);
    advance(300);
    lp.up();
    advance(600);
    expect(fired).toEqual([]);
  });

  it('swallows the click that lifting the finger makes, unless it lands in the menu', () => {
    const { lp, advance } = setup();
    lp.down(0, 0, true);
    advance(500);
    lp.up();
    expect(lp.takeClick(false)).toBe(true);
    expect(lp.takeClick(false)).toBe(false);

    lp.down(0, 0, true);
    advance(500);
    expect(lp.takeClick(true)).toBe(false);
    expect(lp.fired).toBe(false);
  });

  it('forgets a fired press 400 ms after the finger lifts', () => {
    const { lp, advance } = setup();
    lp.down(0, 0, true);
    advance(500);
    lp.up();
    advance(400);
    expect(lp.takeClick(false)).toBe(false);
  });
});
