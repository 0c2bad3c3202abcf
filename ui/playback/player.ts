// The player: the playhead's time, playing and pausing, and the stage it keeps in step. The sound
// engine's clock is the master; the pictures and the text layer follow it on every frame.
import { draftDuration, forgetWidths, frameSize, keepWidths, sharingLayouts } from '../model';
import type { Draft } from '../model';
import type { Selection } from '../editor/tracks';
import { overlayKey, overlaySize, stageLayout, visibleCue, visibleTexts } from '../stage/compose';
import { drawSelection, drawTexts, selectedText } from '../stage/draw';
import { MediaPool } from '../stage/media-pool';
import { StageTextLayer } from '../stage/text-layer';
import type { AudioEngine } from './engine';
import { audioSignature, soundSources, untilStop } from './schedule';

export interface PlayerHost {
  draft(): Draft;
  selected(): Selection | null;
  tablet: boolean;
}

type Listener<T> = (value: T) => void;

const TIMER_MS = 100;

export class Player {
  playing = false;
  t = 0;
  stopAt = Infinity;
  W = 1920;
  H = 1080;
  audioSig = '';
  overlayKey = '';
  focusBand = false;
  fullscreen = false;
  /** Counts draft changes, so the overlay redraws after any of them. */
  changes = 0;
  speed = 1;
  private stage: HTMLElement | null = null;
  private overlay: HTMLCanvasElement | null = null;
  private container: HTMLElement | null = null;
  private pool: MediaPool | null = null;
  private readonly texts = new StageTextLayer();
  private readonly timeListeners = new Set<Listener<number>>();
  private readonly stateListeners = new Set<Listener<boolean>>();

  constructor(
    private readonly engine: AudioEngine,
    private readonly host: PlayerHost,
  ) {}

  attach(stage: HTMLElement, overlay: HTMLCanvasElement, container: HTMLElement = stage.parentElement ?? stage): void {
    this.stage = stage;
    this.overlay = overlay;
    this.container = container;
    this.pool = new MediaPool(stage, overlay);
    this.startFrames();
    // Frames stop in a hidden or throttled page; the time must still reach the stop time.
    setInterval(() => this.playing && this.safeTick(), TIMER_MS);
    const ctx = overlay.getContext('2d');
    if (ctx) keepWidths(ctx);
    document.fonts?.addEventListener('loadingdone', () => {
      if (ctx) forgetWidths(ctx);
      this.texts.fontsChanged();
      this.redraw();
    });
  }

  private framing = false;
  private quiet = false;

  private startFrames(): void {
    if (this.framing) return;
    this.framing = true;
    const frame = (): void => {
      // A paused stage that nothing can change needs no frames; see setQuiet.
      if (this.quiet && !this.playing) {
        this.framing = false;
        return;
      }
      this.safeTick();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  /**
   * Quiet: the stage is covered (by the running export's dialog) and stops asking for frames
   * once paused, leaving the processor to the export. Ending it redraws and restarts them.
   */
  setQuiet(quiet: boolean): void {
    if (this.quiet === quiet) return;
    this.quiet = quiet;
    if (quiet || !this.stage) return;
    this.redraw();
    this.startFrames();
  }

  get time(): number {
    return this.playing ? Math.min(this.engine.now(), this.duration) : this.t;
  }

  get duration(): number {
    return draftDuration(this.host.draft());
  }

  onTime(listener: Listener<number>): () => void {
    this.timeListeners.add(listener);
    return () => this.timeListeners.delete(listener);
  }

  onState(listener: Listener<boolean>): () => void {
    this.stateListeners.add(listener);
    return () => this.stateListeners.delete(listener);
  }

  private tellTime(): void {
    const t = this.time;
    for (const l of [...this.timeListeners]) l(t);
  }

  private tellState(): void {
    for (const l of [...this.stateListeners]) l(this.playing);
  }

  /** Nothing the frame loop runs may end the loop: a broken picture or draft only skips a frame. */
  private safeTick(): void {
    try {
      this.tick();
    } catch (err) {
      console.error('stage frame failed', err);
    }
  }

  tick(): void {
    if (this.playing) {
      const s = Math.min(this.duration, this.stopAt);
      if (this.time >= s) {
        this.pause();
        this.t = s;
      }
      this.sync();
      this.tellTime();
    }
    this.drawOverlay();
  }

  async play(stopAt = Infinity): Promise<void> {
    const duration = this.duration;
    if (duration <= 0) return;
    if (this.playing) this.pause();
    if (this.t >= duration - 0.05) this.t = 0;
    this.stopAt = stopAt;
    this.playing = true;
    if (this.stage) this.startFrames();
    this.tellState();
    await this.startSound(this.t);
    if (Number.isFinite(stopAt) && this.playing) this.engine.setEnd(stopAt);
    this.armStop();
  }

  private stopTimer: ReturnType<typeof setTimeout> | null = null;

  /**
   * Frames come every 16 ms at best and far less often in a busy or hidden page, so a stop time
   * (a replayed cue's end) gets its own timer; one that fires early waits again for the rest.
   */
  private armStop(): void {
    if (this.stopTimer !== null) clearTimeout(this.stopTimer);
    this.stopTimer = null;
    if (!this.playing || !Number.isFinite(this.stopAt)) return;
    const left = (this.stopAt - this.time) / this.speed;
    this.stopTimer = setTimeout(
      () => {
        this.stopTimer = null;
        this.tick();
        this.armStop();
      },
      Math.max(0, left * 1000),
    );
  }

  private async startSound(t: number): Promise<void> {
    const sources = soundSources(this.host.draft());
    this.audioSig = audioSignature(sources);
    this.engine.setSpeed(this.speed);
    await this.engine.start(t, untilStop(sources, this.stopAt));
    this.sync();
  }

  pause(): void {
    if (!this.playing) return;
    this.t = this.time;
    this.playing = false;
    this.stopAt = Infinity;
    this.engine.stop();
    this.sync();
    this.tellState();
    this.tellTime();
  }

  toggle(): void {
    if (this.playing) this.pause();
    else void this.play();
  }

  seek(x: number): void {
    const t = Math.max(0, Math.min(this.duration, Number.isFinite(x) ? x : 0));
    this.t = t;
    if (this.playing) void this.startSound(t).then(() => this.armStop());
    this.sync();
    this.redraw();
    this.tellTime();
  }

  /** After a change of the draft: new sound only when what sounds moved, else just the new levels. */
  refresh(): void {
    this.changes += 1;
    if (this.placement(this.host.draft()) !== this.placed) this.layout();
    this.pool?.ensure(this.host.draft());
    if (this.playing) {
      const sources = soundSources(this.host.draft());
      if (audioSignature(sources) === this.audioSig) this.engine.setGains(sources);
      else {
        this.t = this.time;
        void this.startSound(this.t);
      }
    }
    this.sync();
    this.redraw();
    // The duration may have changed with the draft.
    this.tellTime();
  }

  /** A new draft: nothing playing, no pictures of the old one. */
  reset(): void {
    this.pause();
    this.pool?.clear();
    this.t = 0;
    this.redraw();
    this.tellTime();
  }

  /** Tablets: the on-screen keyboard is up while a cue is edited; the subtitle line fills the view. */
  setFocusBand(on: boolean): void {
    if (on === this.focusBand) return;
    this.focusBand = on;
    this.layout();
    this.redraw();
  }

  /** A new speed takes effect at once, from where the playhead is. */
  setSpeed(speed: number): void {
    if (speed === this.speed) return;
    this.speed = speed;
    if (this.playing) {
      this.t = this.time;
      void this.startSound(this.t);
    }
  }

  sync(): void {
    this.pool?.sync(this.host.draft(), this.time, this.playing, this.W, this.H, this.speed);
  }

  /** What the stage's place depends on besides its container's size (a resize calls `layout` itself). */
  private placement(draft: Draft): string {
    const { W, H } = frameSize(draft.ratio, draft.export.res);
    return `${W}x${H} ${this.focusBand ? draft.subtitleStyle.y : ''}`;
  }

  /**
   * The placement last laid out. Reading the container's size makes the page lay itself out at
   * once, which after a keystroke costs as much as the rest of the keystroke; a change of the
   * draft that leaves the frame as it was needs none.
   */
  private placed = '';

  layout(): void {
    const draft = this.host.draft();
    ({ W: this.W, H: this.H } = frameSize(draft.ratio, draft.export.res));
    if (!this.stage || !this.container || !this.overlay) return;
    const area = this.container.getBoundingClientRect();
    const box = stageLayout({
      width: area.width,
      height: area.height,
      W: this.W,
      H: this.H,
      tablet: this.host.tablet,
      focusBand: this.focusBand,
      subtitleY: draft.subtitleStyle.y,
    });
    Object.assign(this.stage.style, {
      left: `${box.left}px`,
      top: `${box.top}px`,
      width: `${box.width}px`,
      height: `${box.height}px`,
    });
    this.stage.classList.toggle('band-mask', box.masked);
    this.placed = this.placement(draft);
    const size = overlaySize(box.width, this.W, this.H, window.devicePixelRatio || 1);
    if (this.overlay.width !== size.w || this.overlay.height !== size.h) {
      this.overlay.width = size.w;
      this.overlay.height = size.h;
      this.redraw();
    }
  }

  redraw(): void {
    this.overlayKey = '';
    this.drawOverlay();
  }

  private drawOverlay(): void {
    const canvas = this.overlay;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const draft = this.host.draft();
    const t = this.time;
    const cue = visibleCue(draft, t);
    const sel = this.host.selected();
    const key = overlayKey({
      cue,
      cueText: cue >= 0 ? draft.cues[cue]!.text : '',
      texts: visibleTexts(draft, t).map((c) => c.id),
      changes: this.changes,
      selection: sel ? `${sel.kind}:${sel.id}` : '',
      fullscreen: this.fullscreen,
      size: `${canvas.width}x${canvas.height}`,
    });
    if (key === this.overlayKey) return;
    this.overlayKey = key;
    sharingLayouts(() => {
      this.texts.draw(ctx, draft, t, canvas.width, canvas.height);
      if (this.fullscreen) return;
      const picked = selectedText(draft, t, sel);
      if (picked)
        drawSelection(ctx, picked.text, picked.style, canvas.width, canvas.height, window.devicePixelRatio || 1);
    });
  }

  /** The texts of the current time on a w × h canvas: the preview, to set beside an exported frame. */
  overlaySnapshot(w: number, h: number): HTMLCanvasElement {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    if (ctx) drawTexts(ctx, this.host.draft(), this.time, w, h);
    return canvas;
  }

  get lateStarts(): number {
    return this.engine.lateStarts;
  }
}
