// A timeline without a page for tests: a store with a draft, a viewport and the gesture machine
// wired to them, with the playhead, guide and cursor kept as plain fields.
import type { Draft } from '../../model';
import { SelectionState } from '../../editor/selection';
import { mkStore } from '../../editor/testing/store';
import type { Harness } from '../../editor/testing/store';
import { draftDuration } from '../../model';
import { layoutRows, limitScroll, textLanes, zoomAbout } from '../geometry';
import type { Row, Viewport } from '../geometry';
import { Gestures } from '../gestures';
import type { GestureHost, PointerInput, PointerKind } from '../gestures';
import type { Scene } from '../hit-test';

export interface Rig extends Harness {
  vp: Viewport;
  selection: SelectionState;
  gestures: Gestures;
  playhead: number;
  guide: number | null;
  /** Every guide the gestures set, in order. */
  guides: (number | null)[];
  cursor: string;
  clock: number;
  edited: string[];
  covers: number;
  paused: number;
  scene(): Scene;
  row(kind: Row['kind']): Row;
  press(x: number, y: number, kind?: PointerKind, id?: number): boolean;
  drag(to: [number, number][], kind?: PointerKind, id?: number): void;
  release(x: number, y: number, kind?: PointerKind, id?: number): void;
}

/** A 1,024 × 290 canvas at 10 px/s from 0, unless `vp` says otherwise. */
export function mkRig(parts: Partial<Draft> = {}, vp: Partial<Viewport> = {}): Rig {
  const harness = mkStore(parts);
  const selection = new SelectionState();
  const rig = {
    ...harness,
    vp: { width: 1024, height: 290, pxPerSec: 10, scroll: 0, tablet: false, ...vp },
    selection,
    playhead: 0,
    guide: null,
    guides: [],
    cursor: '',
    clock: 0,
    edited: [],
    covers: 0,
    paused: 0,
  } as unknown as Rig;
  rig.scene = () => {
    const lanes = textLanes(rig.store.draft.texts);
    return {
      vp: { ...rig.vp },
      rows: layoutRows(rig.vp.height, lanes.count, rig.vp.tablet),
      lanes,
      draft: rig.store.draft,
    };
  };
  rig.row = (kind) => rig.scene().rows.find((r) => r.kind === kind)!;
  const host: GestureHost = {
    store: rig.store,
    selection,
    scene: () => rig.scene(),
    duration: () => draftDuration(rig.store.draft),
    setScroll: (s) => void (rig.vp.scroll = s),
    limitScroll: () => void (rig.vp.scroll = limitScroll(rig.vp, draftDuration(rig.store.draft), rig.vp.scroll)),
    zoomAbout: (f, x) => Object.assign(rig.vp, zoomAbout(rig.vp, f, x)),
    playhead: () => rig.playhead,
    seek: (t) => void (rig.playhead = t),
    pause: () => void (rig.paused += 1),
    setGuide: (t) => {
      rig.guide = t;
      rig.guides.push(t);
    },
    setCursor: (c) => void (rig.cursor = c),
    request: () => undefined,
    refreshStage: () => undefined,
    editCover: () => void (rig.covers += 1),
    editCue: (id) => void rig.edited.push(id),
    closeCueBox: () => undefined,
    now: () => rig.clock,
  };
  rig.gestures = new Gestures(host);
  rig.gestures.tablet = rig.vp.tablet;
  const p = (x: number, y: number, kind: PointerKind = 'mouse', id = 1): PointerInput => ({ x, y, kind, id });
  rig.press = (x, y, kind, id) => rig.gestures.down(p(x, y, kind, id));
  rig.drag = (to, kind, id) => to.forEach(([x, y]) => rig.gestures.move(p(x, y, kind, id)));
  rig.release = (x, y, kind, id) => rig.gestures.up(p(x, y, kind, id));
  return rig;
}
