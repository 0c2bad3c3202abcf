// The three splitters of the editor page: drag to resize, double-click to restore the default.
import { DEFAULT_SIZES, LAYOUT_KEY, clampSize, dragSize, parseSizes, type PanelName, type PanelSizes } from './layout';

let sizes: PanelSizes = { ...DEFAULT_SIZES };

function readStored(): PanelSizes {
  try {
    return parseSizes(localStorage.getItem(LAYOUT_KEY));
  } catch {
    return { ...DEFAULT_SIZES };
  }
}

function store(): void {
  try {
    localStorage.setItem(LAYOUT_KEY, JSON.stringify(sizes));
  } catch {
    // The sizes still hold for this session.
  }
}

function apply(): void {
  const body = document.getElementById('ed-body')!;
  body.style.setProperty('--ed-left', `${sizes.left}px`);
  body.style.setProperty('--ed-right', `${sizes.right}px`);
  body.style.setProperty('--ed-tl', `${sizes.tl}px`);
}

export function panelSizes(): Readonly<PanelSizes> {
  return sizes;
}

function wireSplitter(el: HTMLElement, panel: PanelName, onResize: () => void): void {
  el.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    el.setPointerCapture(e.pointerId);
    el.classList.add('dragging');
    const start = { x: e.clientX, y: e.clientY, size: sizes[panel] };
    const move = (ev: PointerEvent): void => {
      sizes = {
        ...sizes,
        [panel]: dragSize(panel, start.size, ev.clientX - start.x, ev.clientY - start.y, window.innerHeight),
      };
      apply();
      onResize();
    };
    const end = (): void => {
      el.removeEventListener('pointermove', move);
      el.classList.remove('dragging');
      store();
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', end, { once: true });
    el.addEventListener('pointercancel', end, { once: true });
  });
  el.addEventListener('dblclick', () => {
    sizes = { ...sizes, [panel]: clampSize(panel, DEFAULT_SIZES[panel], window.innerHeight) };
    apply();
    store();
    onResize();
  });
}

/** Reads the stored sizes, wires the splitters and keeps the timeline inside the window. */
export function wireSplitters(onResize: () => void): void {
  sizes = readStored();
  sizes.tl = clampSize('tl', sizes.tl, window.innerHeight);
  sizes.left = clampSize('left', sizes.left);
  sizes.right = clampSize('right', sizes.right);
  apply();
  wireSplitter(document.getElementById('split-left')!, 'left', onResize);
  wireSplitter(document.getElementById('split-right')!, 'right', onResize);
  wireSplitter(document.getElementById('split-tl')!, 'tl', onResize);
  window.addEventListener('resize', () => {
    const tl = clampSize('tl', sizes.tl, window.innerHeight);
    if (tl === sizes.tl) return;
    // The lowered height stays in effect when the window grows again.
    sizes = { ...sizes, tl };
    apply();
    onResize();
  });
}
