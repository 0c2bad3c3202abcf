import { appWindow } from '../host';

// Title bars move the window: a press that starts to travel hands the pointer to the window
// manager, and a double click toggles maximise. Starting the move only once the pointer travels
// keeps double clicks (and clicks on controls) with the page.

const DRAG_THRESHOLD_PX = 3;
const INTERACTIVE = 'button, input, select, textarea, a, label, [data-no-drag], .win-ctl';

function fromControl(e: MouseEvent): boolean {
  return e.target instanceof Element && e.target.closest(INTERACTIVE) !== null;
}

function wireBar(bar: HTMLElement): void {
  let origin: { x: number; y: number } | null = null;
  bar.addEventListener('mousedown', (e) => {
    origin = e.button === 0 && !fromControl(e) ? { x: e.screenX, y: e.screenY } : null;
  });
  bar.addEventListener('mousemove', (e) => {
    if (!origin || (e.buttons & 1) === 0) {
      origin = null;
      return;
    }
    if (Math.hypot(e.screenX - origin.x, e.screenY - origin.y) < DRAG_THRESHOLD_PX) return;
    origin = null;
    void appWindow.startDrag().catch(() => undefined);
  });
  bar.addEventListener('mouseup', () => (origin = null));
  bar.addEventListener('dblclick', (e) => {
    if (fromControl(e)) return;
    void appWindow.toggleMaximize().catch(() => undefined);
  });
}

export function wireTitleBars(root: ParentNode): void {
  for (const bar of root.querySelectorAll<HTMLElement>('.drag-region')) wireBar(bar);
}
