// A touch held still acts as a right click on tablets, where there is no right button.

export const LONG_PRESS_MS = 500;
export const MOVE_TOLERANCE_PX = 8;
export const CLICK_GUARD_MS = 400;

export interface Timers {
  set(fn: () => void, ms: number): number;
  clear(id: number): void;
}

/** The gesture's state, apart from the DOM: fed with pointer positions, it says when to fire. */
export class LongPressTracker {
  fired = false;
  private timer: number | null = null;
  private origin = { x: 0, y: 0 };

  constructor(
    private readonly timers: Timers,
    private readonly onFire: (x: number, y: number) => void,
  ) {}

  down(x: number, y: number, eligible: boolean): void {
    this.cancel();
    this.fired = false;
    this.origin = { x, y };
    if (!eligible) return;
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.fired = true;
      this.onFire(this.origin.x, this.origin.y);
    }, LONG_PRESS_MS);
  }

  move(x: number, y: number): void {
    if (Math.hypot(x - this.origin.x, y - this.origin.y) > MOVE_TOLERANCE_PX) this.cancel();
  }

  up(): void {
    this.cancel();
    if (this.fired) this.timers.set(() => (this.fired = false), CLICK_GUARD_MS);
  }

  /** A click after a long press: true when it must be swallowed. */
  takeClick(insideRowMenu: boolean): boolean {
    if (!this.fired) return false;
    this.fired = false;
    return !insideRowMenu;
  }

  cancel(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }
}
