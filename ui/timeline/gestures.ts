// The pointer state machine of the timeline: which gesture a press starts (scrub, pan, trim,
// move, volume, scrollbar, pinch, the tablet handles and playhead drag) and what each move and
// release does. Input arrives as plain points in canvas coordinates, so every gesture is tested
// without a page.
import { itemSpan, findItem, isLocked } from '../editor/tracks';
import type { Selection } from '../editor/tracks';
import type { SelectionState } from '../editor/selection';
import { snapMove, snapTrim } from '../editor/snap';
import type { DraftStore } from '../editor/store';
import { moveItem, setClipVolume, toggleTrackSwitch, trimItem, volumeFromLine } from '../editor/timeline-ops';
import type { Edge } from '../editor/timeline-ops';
import { RULER_H, SCROLLBAR_H, headerWidth, scrollbar, scrollFromThumb, timeAtX, xOfTime } from './geometry';
import type { Row } from './geometry';
import { EDGE_PX_MOUSE, EDGE_PX_NONE, EDGE_PX_TOUCH, headHit, itemHit, volumeHit } from './hit-test';
import type { Scene } from './hit-test';

export type PointerKind = 'mouse' | 'pen' | 'touch';

export interface PointerInput {
  id: number;
  x: number;
  y: number;
  kind: PointerKind;
}

export const MOVE_THRESHOLD_MOUSE = 3;
export const MOVE_THRESHOLD_TOUCH = 10;
export const PAN_THRESHOLD = 10;
export const DOUBLE_TAP_MS = 400;
export const DOUBLE_TAP_PX = 30;
export const TABLET_HANDLE_W = 16;
/** The tablet handles' grab zone reaches this far inside the item and beyond the handle. */
export const TABLET_HANDLE_SLACK = 8;
export const TABLET_ROW_SLACK = 6;

/** What the gestures need from the view and the editor around it. */
export interface GestureHost {
  readonly store: DraftStore;
  readonly selection: SelectionState;
  scene(): Scene;
  duration(): number;
  setScroll(scroll: number): void;
  /** Keeps the scroll within what wheel, pan and pinch may reach. */
  limitScroll(): void;
  zoomAbout(factor: number, anchorX: number): void;
  playhead(): number;
  seek(t: number): void;
  pause(): void;
  setGuide(t: number | null): void;
  setCursor(cursor: string): void;
  request(): void;
  refreshStage(): void;
  editCover(): void;
  /** Opens the cue editing box on the timeline. */
  editCue(id: string): void;
  /** Tablets edit a cue in the cue list instead, when the editor gives this. */
  editCueText?: (id: string) => void;
  closeCueBox(): void;
  now(): number;
}

type Drag =
  | { type: 'scrub' }
  | { type: 'pan'; x0: number; y0: number; scroll0: number; started: boolean }
  | { type: 'trim'; sel: Selection; edge: Edge; key: string; offset: number }
  | {
      type: 'move';
      sel: Selection;
      key: string;
      offset: number;
      x0: number;
      threshold: number;
      started: boolean;
      touch: boolean;
    }
  | { type: 'volume'; sel: Selection; key: string; bottom: number }
  | { type: 'scrollbar'; grab: number }
  | { type: 'pinch'; dist: number; mid: number }
  | { type: 'tablet-playhead'; x0: number; t0: number; started: boolean }
  | { type: 'done' };

interface Tap {
  at: number;
  cueId: string;
  x: number;
}

const dist = (a: PointerInput, b: PointerInput): number => Math.max(1, Math.hypot(a.x - b.x, a.y - b.y));

export class Gestures {
  drag: Drag | null = null;
  edgePx = EDGE_PX_MOUSE;
  tablet = false;
  private counter = 0;
  private lastTap: Tap | null = null;
  private readonly touches = new Map<number, PointerInput>();

  constructor(private readonly host: GestureHost) {}

  get active(): boolean {
    return this.drag !== null;
  }

  /** A press; true when it started a gesture (the canvas then captures the pointer). */
  down(p: PointerInput): boolean {
    if (p.kind === 'touch') this.touches.set(p.id, p);
    if (p.kind === 'touch' && this.touches.size === 2) return this.startPinch();
    if (this.drag) return false;
    this.edgePx = this.tablet ? EDGE_PX_NONE : p.kind === 'touch' ? EDGE_PX_TOUCH : EDGE_PX_MOUSE;
    this.host.closeCueBox();
    this.drag = this.tablet ? this.tabletDown(p) : this.desktopDown(p);
    if (this.drag) this.host.request();
    return this.drag !== null;
  }

  move(p: PointerInput): void {
    const drag = this.drag;
    if (!drag) return;
    if (p.kind === 'touch') {
      const before = this.touches.get(p.id);
      this.touches.set(p.id, p);
      if (drag.type === 'pinch') return this.pinchMove(drag, before);
    }
    this.moveDrag(drag, p);
    this.host.request();
  }

  up(p: PointerInput): void {
    this.finish(p, true);
  }

  cancel(p: PointerInput): void {
    this.finish(p, false);
  }

  private nextKey(prefix: 'drag:' | 'vol:'): string {
    this.counter += 1;
    return prefix + this.counter;
  }

  private startPinch(): boolean {
    const [a, b] = [...this.touches.values()];
    this.host.store.breakCoalesce();
    this.host.setGuide(null);
    this.drag = { type: 'pinch', dist: dist(a!, b!), mid: (a!.x + b!.x) / 2 };
    return true;
  }

  private pinchMove(drag: Extract<Drag, { type: 'pinch' }>, before: PointerInput | undefined): void {
    if (!before || this.touches.size < 2) return;
    const [a, b] = [...this.touches.values()];
    const d = dist(a!, b!);
    const mid = (a!.x + b!.x) / 2;
    // Zoom about where the fingers were, then let the content follow their middle.
    this.host.zoomAbout(d / drag.dist, drag.mid);
    const vp = this.host.scene().vp;
    this.host.setScroll(vp.scroll - (mid - drag.mid) / vp.pxPerSec);
    this.host.limitScroll();
    drag.dist = d;
    drag.mid = mid;
    this.host.request();
  }

  private desktopDown(p: PointerInput): Drag | null {
    const host = this.host;
    const scene = host.scene();
    const { vp } = scene;
    if (p.x < headerWidth(vp)) {
      this.pressHead(scene, p);
      return null;
    }
    const bar = scrollbar(vp, host.duration());
    if (bar && p.y >= vp.height - SCROLLBAR_H) {
      const onThumb = p.x >= bar.thumbX && p.x <= bar.thumbX + bar.thumbW;
      const drag: Drag = { type: 'scrollbar', grab: onThumb ? p.x - bar.thumbX : bar.thumbW / 2 };
      host.setScroll(scrollFromThumb(bar, p.x, drag.grab));
      return drag;
    }
    if (p.y < RULER_H) {
      host.seek(Math.max(0, timeAtX(vp, p.x)));
      return { type: 'scrub' };
    }
    const vol = volumeHit(scene, p.x, p.y, this.edgePx);
    if (vol) {
      host.selection.set(vol.sel);
      return { type: 'volume', sel: vol.sel, key: this.nextKey('vol:'), bottom: vol.bottom };
    }
    const hit = itemHit(scene, p.x, p.y, this.edgePx);
    if (hit) {
      host.selection.set(hit.sel);
      const key = this.nextKey('drag:');
      if (hit.edge) return { type: 'trim', sel: hit.sel, edge: hit.edge, key, offset: 0 };
      const touch = p.kind === 'touch';
      const threshold = touch ? MOVE_THRESHOLD_TOUCH : MOVE_THRESHOLD_MOUSE;
      return {
        type: 'move',
        sel: hit.sel,
        key,
        offset: timeAtX(vp, p.x) - hit.start,
        x0: p.x,
        threshold,
        started: false,
        touch,
      };
    }
    if (p.kind === 'touch') return { type: 'pan', x0: p.x, y0: p.y, scroll0: vp.scroll, started: false };
    host.selection.clear();
    host.seek(Math.max(0, timeAtX(vp, p.x)));
    return { type: 'scrub' };
  }

  private pressHead(scene: Scene, p: PointerInput): void {
    const head = headHit(scene, p.x, p.y);
    if (head?.part === 'cover') this.host.editCover();
    else if (head?.part === 'switch') {
      toggleTrackSwitch(this.host.store, this.host.selection, head.which, head.kind);
      this.host.refreshStage();
    }
  }

  private moveDrag(drag: Drag, p: PointerInput): void {
    const host = this.host;
    const scene = host.scene();
    const { vp, draft } = scene;
    const t = timeAtX(vp, p.x);
    const snapView = { playhead: host.playhead(), pxPerSec: vp.pxPerSec };
    switch (drag.type) {
      case 'scrub':
        return host.seek(Math.max(0, t));
      case 'pan':
        if (!drag.started && Math.abs(p.x - drag.x0) < PAN_THRESHOLD && Math.abs(p.y - drag.y0) < PAN_THRESHOLD) return;
        drag.started = true;
        host.setScroll(drag.scroll0 - (p.x - drag.x0) / vp.pxPerSec);
        return host.limitScroll();
      case 'scrollbar': {
        const bar = scrollbar(vp, host.duration());
        if (bar) host.setScroll(scrollFromThumb(bar, p.x, drag.grab));
        return;
      }
      case 'volume':
        setClipVolume(host.store, drag.sel, volumeFromLine(drag.bottom, p.y), drag.key);
        return host.refreshStage();
      case 'trim': {
        const snapped = snapTrim(draft, snapView, drag.sel.kind, drag.sel.id, t, drag.offset);
        host.setGuide(snapped.guide);
        trimItem(host.store, drag.sel, drag.edge, snapped.time, drag.key);
        return host.refreshStage();
      }
      case 'move': {
        if (!drag.started) {
          if (Math.abs(p.x - drag.x0) < drag.threshold) return;
          drag.started = true;
          host.setCursor('grabbing');
        }
        const item = findItem(draft, drag.sel);
        if (!item) return;
        const { start, end } = itemSpan(item);
        const snapped = snapMove(draft, snapView, drag.sel.kind, drag.sel.id, t - drag.offset, end - start);
        host.setGuide(snapped.guide);
        moveItem(host.store, drag.sel, snapped.time, drag.key);
        return host.refreshStage();
      }
      case 'tablet-playhead':
        if (!drag.started && Math.abs(p.x - drag.x0) < PAN_THRESHOLD) return;
        if (!drag.started) host.pause();
        drag.started = true;
        return host.seek(Math.min(host.duration(), Math.max(0, drag.t0 - (p.x - drag.x0) / vp.pxPerSec)));
      case 'pinch':
      case 'done':
        return;
    }
  }

  private finish(p: PointerInput, release: boolean): void {
    if (p.kind === 'touch') this.touches.delete(p.id);
    const drag = this.drag;
    if (!drag) return;
    if (drag.type === 'pinch' || drag.type === 'done') {
      // Lifting one finger ends the pinch; the gesture lasts until the last finger is up.
      if (this.touches.size > 0) {
        this.drag = { type: 'done' };
        return;
      }
    } else if (release) this.releaseTap(drag, p);
    this.end();
  }

  /** Taps: a click on a cue moves the playhead there; touch double taps open the cue. */
  private releaseTap(drag: Drag, p: PointerInput): void {
    const host = this.host;
    const { vp } = host.scene();
    const t = Math.max(0, timeAtX(vp, p.x));
    if (drag.type === 'move' && !drag.started && drag.sel.kind === 'cue') {
      host.seek(t);
      if (drag.touch) this.tap(drag.sel.id, p.x);
    } else if (drag.type === 'pan' && !drag.started) {
      host.selection.clear();
      host.seek(t);
    } else if (drag.type === 'tablet-playhead' && !drag.started) {
      const hit = itemHit(host.scene(), p.x, p.y, EDGE_PX_NONE);
      host.selection.set(hit ? hit.sel : null);
      if (hit?.sel.kind === 'cue') this.tap(hit.sel.id, p.x);
    }
  }

  private tap(cueId: string, x: number): void {
    const now = this.host.now();
    const last = this.lastTap;
    if (last && last.cueId === cueId && now - last.at <= DOUBLE_TAP_MS && Math.abs(x - last.x) <= DOUBLE_TAP_PX) {
      this.lastTap = null;
      if (this.host.editCueText) this.host.editCueText(cueId);
      else this.host.editCue(cueId);
      return;
    }
    this.lastTap = { at: now, cueId, x };
  }

  private end(): void {
    this.drag = null;
    this.host.setGuide(null);
    this.host.store.breakCoalesce();
    this.host.setCursor('');
    this.host.request();
  }

  private tabletDown(p: PointerInput): Drag {
    const host = this.host;
    const scene = host.scene();
    const grab = this.handleGrab(scene, p);
    if (grab) return { type: 'trim', sel: grab.sel, edge: grab.edge, key: this.nextKey('drag:'), offset: grab.offset };
    return { type: 'tablet-playhead', x0: p.x, t0: host.playhead(), started: false };
  }

  /** The tablet handle under a finger: the nearer one, the start on a tie. */
  private handleGrab(scene: Scene, p: PointerInput): { sel: Selection; edge: Edge; offset: number } | null {
    const sel = this.host.selection.current;
    const item = findItem(scene.draft, sel);
    if (!sel || !item || isLocked(scene.draft, sel.kind)) return null;
    const row = scene.rows.find((r: Row) => r.kind === sel.kind);
    if (!row || p.y < row.y - TABLET_ROW_SLACK || p.y > row.y + row.h + TABLET_ROW_SLACK) return null;
    const { start, end } = itemSpan(item);
    const xs = xOfTime(scene.vp, start);
    const xe = xOfTime(scene.vp, end);
    const reach = TABLET_HANDLE_W + TABLET_HANDLE_SLACK;
    const inStart = p.x <= xs + TABLET_HANDLE_SLACK && p.x >= xs - reach;
    const inEnd = p.x >= xe - TABLET_HANDLE_SLACK && p.x <= xe + reach;
    if (!inStart && !inEnd) return null;
    const half = TABLET_HANDLE_W / 2;
    const useStart = inStart && (!inEnd || Math.abs(p.x - (xs - half)) <= Math.abs(p.x - (xe + half)));
    const edgeT = useStart ? start : end;
    return { sel, edge: useStart ? 'start' : 'end', offset: edgeT - timeAtX(scene.vp, p.x) };
  }
}
