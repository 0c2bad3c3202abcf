// The materials panel: one tile per material, the hover buttons, and dragging a tile onto the
// timeline. The tiles are drawn from `tileModel`; the actions go back through `PanelActions`.
import { convertFileSrc } from '../host/files';
import type { Draft, Material } from '../model';
import { EMPTY_PANEL } from './rules';
import { BADGE_TEXT, BUTTONS, tileModel, type TileButton, type TileModel } from './tiles';

/** How far the pointer moves before a press becomes a drag, and where the label follows it. */
export const DRAG_THRESHOLD_PX = 4;
export const GHOST_OFFSET_PX = 8;

export interface PanelActions {
  add(material: Material): void;
  remove(material: Material): void;
  relink(material: Material): void;
  /** A tile released over the page at this point. */
  drop(material: Material, clientX: number, clientY: number): void;
}

function node<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ''): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.className = className;
  if (text !== '') el.textContent = text;
  return el;
}

function thumbnail(tile: TileModel): HTMLElement {
  const thumb = node('div', 'mat-thumb');
  if (tile.picture !== null) {
    const img = node('img', 'mat-pic');
    img.alt = '';
    img.draggable = false;
    img.loading = 'lazy';
    img.src = convertFileSrc(tile.picture);
    thumb.append(img);
  } else {
    thumb.append(node('span', 'mat-sym', tile.symbol));
  }
  if (tile.badge)
    thumb.append(node('span', `mat-badge ${tile.badge === 'missing' ? 'danger' : ''}`.trim(), BADGE_TEXT[tile.badge]));
  if (tile.duration !== '') thumb.append(node('span', 'mat-dur', tile.duration));
  return thumb;
}

function button(which: TileButton, run: () => void): HTMLButtonElement {
  const btn = node('button', `mat-act mat-${which}`, BUTTONS[which].text);
  btn.type = 'button';
  btn.title = BUTTONS[which].title;
  // Acting on the press keeps a slow click from turning into a drag of the tile.
  btn.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    run();
  });
  return btn;
}

function tileElement(material: Material, tile: TileModel, actions: PanelActions): HTMLElement {
  const el = node('div', 'mat-tile');
  el.dataset.id = material.id;
  el.title = tile.tooltip;
  const thumb = thumbnail(tile);
  if (tile.buttons.length > 0) {
    const bar = node('div', 'mat-acts');
    for (const which of tile.buttons) bar.append(button(which, () => actions[which](material)));
    thumb.append(bar);
  }
  const meta = node('div', 'mat-meta');
  meta.append(node('span', 'mat-name', tile.name), node('span', 'mat-size', tile.size));
  el.append(thumb, meta);
  if (tile.draggable) el.addEventListener('pointerdown', (e) => startDrag(e, material, actions));
  return el;
}

export function renderPanel(
  container: HTMLElement,
  draft: Draft,
  missing: ReadonlySet<string>,
  actions: PanelActions,
): void {
  if (draft.materials.length === 0) {
    container.replaceChildren(node('p', 'mat-empty', EMPTY_PANEL));
    return;
  }
  const grid = node('div', 'mat-grid');
  for (const material of draft.materials)
    grid.append(tileElement(material, tileModel(material, draft, missing), actions));
  container.replaceChildren(grid);
}

/** Whether the pointer has gone far enough from where it went down to count as a drag. */
export function movedEnough(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD_PX;
}

function startDrag(down: PointerEvent, material: Material, actions: PanelActions): void {
  if (down.button !== 0) return;
  down.preventDefault();
  let ghost: HTMLElement | null = null;
  const place = (e: PointerEvent) => {
    ghost!.style.transform = `translate(${e.clientX + GHOST_OFFSET_PX}px, ${e.clientY + GHOST_OFFSET_PX}px)`;
  };
  const move = (e: PointerEvent) => {
    if (e.pointerId !== down.pointerId) return;
    if (!ghost && !movedEnough(e.clientX - down.clientX, e.clientY - down.clientY)) return;
    if (!ghost) {
      ghost = node('div', 'drag-ghost', material.name);
      ghost.id = 'drag-ghost';
      document.body.append(ghost);
    }
    place(e);
  };
  const finish = (e: PointerEvent, dropped: boolean) => {
    if (e.pointerId !== down.pointerId) return;
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('pointercancel', cancel);
    if (!ghost) return;
    ghost.remove();
    if (dropped) actions.drop(material, e.clientX, e.clientY);
  };
  const up = (e: PointerEvent) => finish(e, true);
  const cancel = (e: PointerEvent) => finish(e, false);
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', cancel);
}
