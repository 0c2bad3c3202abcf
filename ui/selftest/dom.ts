// Synthetic input for the live page: typing into fields, keys, and pointer gestures on the
// timeline canvas at timeline coordinates.
import { xOfTime } from '../timeline/geometry';
import type { TrackKind } from '../editor/tracks';
import { timeline } from '../timeline/view';

export function typeInto(field: HTMLInputElement, text: string): void {
  for (const ch of text) {
    field.value += ch;
    field.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }));
  }
}

export function press(target: EventTarget, key: string, mods: { ctrl?: boolean; shift?: boolean } = {}): void {
  target.dispatchEvent(
    new KeyboardEvent('keydown', {
      key,
      bubbles: true,
      cancelable: true,
      ctrlKey: !!mods.ctrl,
      shiftKey: !!mods.shift,
    }),
  );
}

/** Client coordinates of timeline time t in the middle of the first row of `kind`. */
export function timelinePoint(kind: TrackKind, t: number): { x: number; y: number } {
  const canvas = document.getElementById('timeline')!;
  const r = canvas.getBoundingClientRect();
  const row = timeline.rows.find((w) => w.kind === kind);
  if (!row) throw new Error(`时间线上没有 ${kind} 行`);
  return { x: r.left + xOfTime(timeline.viewport, t), y: r.top + row.y + row.h / 2 };
}

export function mouse(type: string, at: { x: number; y: number }, buttons = 1): void {
  const canvas = document.getElementById('timeline')!;
  const init = { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y, button: 0, buttons };
  if (type.startsWith('pointer')) {
    canvas.dispatchEvent(new PointerEvent(type, { ...init, pointerId: 1, pointerType: 'mouse', isPrimary: true }));
  } else {
    canvas.dispatchEvent(new MouseEvent(type, init));
  }
}
