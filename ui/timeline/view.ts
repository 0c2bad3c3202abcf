// The timeline view: one canvas, its state (zoom, scroll, waveforms, pictures, the gesture in
// progress) and the operations the editor calls. Layout comes from geometry.ts, drawing from
// draw.ts, input from gestures.ts; this file only holds them together and talks to the page.
import { invoke, convertFileSrc } from '../host';
import { draftDuration } from '../model';
import type { Material } from '../model';
import type { SelectionState } from '../editor/selection';
import type { DraftStore } from '../editor/store';
import { TRACK_NAMES } from '../editor/tracks';
import {
  START_ZOOM,
  dropTargetAt,
  fitZoom,
  followScroll,
  headerWidth,
  layoutRows,
  limitScroll,
  proofZoom,
  revealScroll,
  tabletScroll,
  textLanes,
  xOfTime,
  zoomAbout,
  zoomAtFrac,
  zoomFrac,
} from './geometry';
import type { DropTarget, Lanes, Row, Viewport } from './geometry';
import type { Frame } from './draw';
import { LayeredPainter } from './layers';
import { Gestures } from './gestures';
import type { GestureHost, PointerInput } from './gestures';
import { EDGE_PX_MOUSE, hoverAt, itemHit } from './hit-test';
import type { Scene } from './hit-test';
import { buildPyramid } from './peaks';
import type { Pyramid } from './peaks';
import { Playhead } from './playhead';

/** The cue editing box on the cue row; the subtitle cues part supplies it. */
export interface CueBox {
  open(cueId: string, cursor?: number): void;
  close(): void;
  sync(): void;
  isOpen(): boolean;
  /** Called after every draw to follow the zoom and scroll. */
  place(): void;
}

export interface TimelineHooks {
  store: DraftStore;
  selection: SelectionState;
  status(text: string): void;
  /** Opens the cover dialog. */
  editCover?(): void;
  /** Tablets: edit a cue in the cue list. */
  editCueText?(cueId: string): void;
  /** After a gesture changed what the stage shows or plays. */
  refreshStage?(): void;
  /** The zoom slider, kept in step after every draw. */
  slider?: HTMLInputElement | null;
  /** Waveform bytes of a path; the host's `read_file` by default. */
  readFile?(path: string): Promise<ArrayBuffer>;
}

type WaveEntry = Pyramid | 'pending';

const readHostFile = (path: string): Promise<ArrayBuffer> => invoke('read_file', { path });

export class TimelineView {
  pxPerSec = START_ZOOM;
  scroll = 0;
  rows: Row[] = [];
  lanes: Lanes = { byId: new Map(), count: 0 };
  fitted = false;
  guideT: number | null = null;
  tablet = false;
  readonly playhead = new Playhead();
  readonly waves = new Map<string, WaveEntry>();
  private readonly pictures = new Map<string, HTMLImageElement>();
  private cover: HTMLImageElement | null = null;
  private cueBox: CueBox | null = null;
  /** Tablets: where a double-tapped cue is edited (the cue list), once its part is wired. */
  onEditCueText: ((cueId: string) => void) | null = null;
  private canvas: HTMLCanvasElement | null = null;
  private hooks: TimelineHooks | null = null;
  private gestures: Gestures | null = null;
  private frameQueued = false;
  private readonly painter = new LayeredPainter();
  /** Counts changes of what the scene shows beyond the view and the selection (see `changed`). */
  private sceneRevision = 0;
  /** Counts opened drafts, so that a waveform read for an earlier draft is dropped. */
  private generation = 0;
  private width = 0;
  private height = 0;
  private dpr = 1;

  attach(canvas: HTMLCanvasElement, hooks: TimelineHooks): void {
    this.canvas = canvas;
    this.hooks = hooks;
    this.gestures = new Gestures(this.gestureHost(hooks));
    canvas.style.touchAction = 'none';
    canvas.addEventListener('pointerdown', (e) => this.onPointerDown(e));
    canvas.addEventListener('pointermove', (e) => this.onPointerMove(e));
    canvas.addEventListener('pointerup', (e) => this.onPointerEnd(e, true));
    canvas.addEventListener('pointercancel', (e) => this.onPointerEnd(e, false));
    canvas.addEventListener('dblclick', (e) => this.onDoubleClick(e));
    canvas.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    new ResizeObserver(() => this.request()).observe(canvas.parentElement ?? canvas);
    hooks.selection.on(() => this.request());
    // Labels drawn before a face finished loading would keep the fallback face.
    document.fonts?.addEventListener('loadingdone', () => {
      this.painter.forget();
      this.changed();
    });
    this.playhead.on((t) => {
      if (this.playhead.playing) this.follow(t);
      this.request();
    });
    this.request();
  }

  /** For a newly opened draft: forget its predecessor's waveforms and fit it on the next draw. */
  reset(): void {
    this.generation += 1;
    this.waves.clear();
    this.pictures.clear();
    this.cueBox?.close();
    this.fitted = false;
    this.scroll = 0;
    this.guideT = null;
    this.changed();
  }

  /** The draft, a waveform, a picture or the cover changed: the next frame draws the scene again. */
  changed(): void {
    this.sceneRevision += 1;
    this.request();
  }

  /** Redraws once on the next animation frame; requests in between merge. */
  request(): void {
    if (this.frameQueued) return;
    this.frameQueued = true;
    requestAnimationFrame(() => {
      this.frameQueued = false;
      this.draw();
    });
  }

  get viewport(): Viewport {
    return {
      width: this.width,
      height: this.height,
      pxPerSec: this.pxPerSec,
      scroll: this.scroll,
      tablet: this.tablet,
    };
  }

  private get duration(): number {
    return this.hooks ? draftDuration(this.hooks.store.draft) : 0;
  }

  scene(): Scene {
    const draft = this.hooks!.store.draft;
    this.lanes = textLanes(draft.texts);
    this.rows = layoutRows(this.height, this.lanes.count, this.tablet);
    return { vp: this.viewport, rows: this.rows, lanes: this.lanes, draft };
  }

  private measure(): void {
    const canvas = this.canvas!;
    const box = (canvas.parentElement ?? canvas).getBoundingClientRect();
    this.width = Math.max(0, Math.round(box.width));
    this.height = Math.max(0, Math.round(box.height));
  }

  draw(): void {
    const canvas = this.canvas;
    const hooks = this.hooks;
    if (!canvas || !hooks) return;
    this.measure();
    this.dpr = window.devicePixelRatio || 1;
    const bw = Math.round(this.width * this.dpr);
    const bh = Math.round(this.height * this.dpr);
    if (canvas.width !== bw || canvas.height !== bh) {
      canvas.width = bw;
      canvas.height = bh;
    }
    if (this.width === 0 || this.height === 0) return;
    if (!this.fitted && this.duration > 0 && this.width > headerWidth(this)) this.zoomToFit();
    if (this.tablet) this.scroll = tabletScroll(this.viewport, this.playhead.time);
    const scene = this.scene();
    const frame: Frame = {
      ...scene,
      dpr: this.dpr,
      duration: this.duration,
      selection: hooks.selection.current,
      playhead: this.playhead.time,
      guide: this.guideT,
      wave: (id) => this.wave(id),
      picture: (m) => this.picture(m),
      cover: this.cover?.complete && this.cover.naturalWidth > 0 ? this.cover : null,
    };
    this.painter.paint(canvas.getContext('2d')!, frame, this.sceneRevision);
    this.cueBox?.place();
    this.syncSlider();
    canvas.dispatchEvent(new Event('timeline-drawn'));
  }

  private syncSlider(): void {
    const slider = this.hooks?.slider;
    if (!slider) return;
    const f = this.zoomFrac();
    slider.style.setProperty('--fill', `${(f * 100).toFixed(2)}%`);
    if (document.activeElement !== slider) slider.value = String(Math.round(f * 1000));
  }

  private apply(z: { pxPerSec: number; scroll: number }): void {
    this.pxPerSec = z.pxPerSec;
    this.scroll = z.scroll;
    this.request();
  }

  zoom(factor: number, anchorX = this.width / 2): void {
    this.apply(zoomAbout(this.viewport, factor, anchorX));
  }

  zoomToFit(): void {
    if (this.tablet) return this.zoomForProofread();
    const z = fitZoom(this.viewport, this.duration);
    if (!z) return;
    this.fitted = true;
    this.apply(z);
  }

  zoomForProofread(): void {
    this.fitted = true;
    this.apply(proofZoom(this.viewport, this.playhead.time));
  }

  zoomFrac(): number {
    return zoomFrac(this.viewport, this.duration);
  }

  setZoomFrac(f: number): void {
    const target = zoomAtFrac(this.viewport, this.duration, f);
    const anchor = Math.min(this.width, Math.max(headerWidth(this), xOfTime(this.viewport, this.playhead.time)));
    this.zoom(target / this.pxPerSec, anchor);
  }

  reveal(t: number): void {
    const scroll = revealScroll(this.viewport, t);
    if (scroll !== this.scroll) this.apply({ pxPerSec: this.pxPerSec, scroll });
  }

  follow(t: number): void {
    const scroll = followScroll(this.viewport, t);
    if (scroll !== this.scroll) this.apply({ pxPerSec: this.pxPerSec, scroll });
  }

  /** The track row and time under a window point, for drops from the materials panel. */
  dropTarget(clientX: number, clientY: number): DropTarget | null {
    if (!this.canvas || !this.hooks) return null;
    const box = this.canvas.getBoundingClientRect();
    this.measure();
    return dropTargetAt(this.viewport, this.scene().rows, clientX - box.left, clientY - box.top);
  }

  hasWave(materialId: string): boolean {
    const entry = this.waves.get(materialId);
    return entry !== undefined && entry !== 'pending';
  }

  /**
   * A waveform file has just been written: retry the reads that failed, and read the named
   * material's file again even when an older one was loaded.
   */
  reloadWaves(materialId?: string): void {
    for (const [id, entry] of [...this.waves]) {
      if (entry === 'pending' || id === materialId) this.waves.delete(id);
    }
    this.changed();
  }

  private wave(materialId: string): Pyramid | null {
    const entry = this.waves.get(materialId);
    if (entry !== undefined) return entry === 'pending' ? null : entry;
    const store = this.hooks!.store;
    this.waves.set(materialId, 'pending');
    const generation = this.generation;
    const read = this.hooks!.readFile ?? readHostFile;
    read(store.waveformPath(materialId)).then(
      (bytes) => {
        if (generation !== this.generation || this.waves.get(materialId) !== 'pending') return;
        this.waves.set(materialId, buildPyramid(new Uint8Array(bytes)));
        this.changed();
      },
      () => undefined,
    );
    return null;
  }

  private picture(material: Material): HTMLImageElement | null {
    let img = this.pictures.get(material.id);
    if (!img) {
      img = new Image();
      img.onload = () => this.changed();
      img.src = convertFileSrc(material.path);
      this.pictures.set(material.id, img);
    }
    return img.complete && img.naturalWidth > 0 ? img : null;
  }

  setCover(url: string | null): void {
    if (!url) {
      this.cover = null;
      this.changed();
      return;
    }
    const img = new Image();
    img.onload = () => this.changed();
    img.src = url;
    this.cover = img;
  }

  setIpadMode(on = true): void {
    this.tablet = on;
    if (this.gestures) this.gestures.tablet = on;
    this.changed();
  }

  setCueBox(box: CueBox | null): void {
    this.cueBox = box;
  }

  editCue(cueId: string, cursor?: number): void {
    this.cueBox?.open(cueId, cursor);
  }

  closeEditor(): void {
    this.cueBox?.close();
  }

  syncEditor(): void {
    this.cueBox?.sync();
  }

  isEditing(): boolean {
    return this.cueBox?.isOpen() ?? false;
  }

  guide(): number | null {
    return this.guideT;
  }

  private gestureHost(hooks: TimelineHooks): GestureHost {
    const view = this;
    return {
      store: hooks.store,
      selection: hooks.selection,
      scene: () => view.scene(),
      duration: () => view.duration,
      setScroll: (s) => void (view.scroll = s),
      limitScroll: () => void (view.scroll = limitScroll(view.viewport, view.duration, view.scroll)),
      zoomAbout: (factor, x) => view.zoom(factor, x),
      playhead: () => view.playhead.time,
      seek: (t) => view.playhead.seek(t),
      pause: () => view.playhead.pause(),
      setGuide: (t) => void (view.guideT = t),
      setCursor: (c) => void (view.canvas!.style.cursor = c),
      request: () => view.request(),
      refreshStage: () => hooks.refreshStage?.(),
      editCover: () => hooks.editCover?.(),
      editCue: (id) => view.editCue(id),
      editCueText: hooks.editCueText ? (id) => hooks.editCueText!(id) : undefined,
      closeCueBox: () => view.closeEditor(),
      now: () => performance.now(),
    };
  }

  private point(e: PointerEvent | MouseEvent): { x: number; y: number } {
    const box = this.canvas!.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  }

  private input(e: PointerEvent): PointerInput {
    const kind = e.pointerType === 'touch' ? 'touch' : e.pointerType === 'pen' ? 'pen' : 'mouse';
    return { id: e.pointerId, kind, ...this.point(e) };
  }

  private onPointerDown(e: PointerEvent): void {
    if (e.pointerType !== 'touch' && e.button !== 0) return;
    this.measure();
    if (this.gestures!.down(this.input(e))) {
      e.preventDefault();
      this.canvas!.setPointerCapture(e.pointerId);
    }
  }

  private onPointerMove(e: PointerEvent): void {
    if (this.gestures!.active) return this.gestures!.move(this.input(e));
    if (e.buttons !== 0 || this.tablet) return;
    const { x, y } = this.point(e);
    const hover = hoverAt(this.scene(), x, y, EDGE_PX_MOUSE, TRACK_NAMES);
    this.canvas!.style.cursor = hover.cursor === 'default' ? '' : hover.cursor;
    if (this.canvas!.title !== hover.title) this.canvas!.title = hover.title;
  }

  private onPointerEnd(e: PointerEvent, release: boolean): void {
    if (release) this.gestures!.up(this.input(e));
    else this.gestures!.cancel(this.input(e));
  }

  private onDoubleClick(e: MouseEvent): void {
    const { x, y } = this.point(e);
    const hit = itemHit(this.scene(), x, y, EDGE_PX_MOUSE);
    if (hit?.sel.kind === 'cue') this.editCue(hit.sel.id);
  }

  private onWheel(e: WheelEvent): void {
    e.preventDefault();
    if (e.ctrlKey || e.metaKey) {
      this.zoom(Math.exp(-0.01 * e.deltaY), this.point(e).x);
      return;
    }
    const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    this.scroll = limitScroll(this.viewport, this.duration, this.scroll + delta / this.pxPerSec);
    this.request();
  }
}

/** The page's one timeline. */
export const timeline = new TimelineView();
