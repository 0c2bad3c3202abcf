// The editor's parts (cue list, timeline, stage, materials, inspector, cover, player) register
// themselves here as views, each with the hooks it implements. A change of the draft reaches
// them in one fixed order, whatever order they were wired in: the cover is written before the
// lists redraw, the inspector before the stage, and the buttons, count and name come last.
import type { Draft } from '../model';
import type { ChangeKind } from './store';

/** The steps of one change, in the order the frame runs them. */
export const CHANGE_STEPS = ['cover', 'lists', 'inspector', 'stage', 'timeline', 'buttons', 'count', 'title'] as const;

export type ChangeStep = (typeof CHANGE_STEPS)[number];

type ChangeHooks = { [S in ChangeStep]?: (kind: ChangeKind) => void };

export interface EditorView extends ChangeHooks {
  /** Names the view in messages; one registration per name. */
  readonly name: string;
  /** Opening a draft, before it loads: the player pauses and drops its media. */
  beforeLoad?(): void;
  /** The draft has loaded, the page is not shown yet: the timeline view starts over. */
  afterLoad?(draft: Draft): void;
  /** The editor page is shown with the draft: missing materials, the cover picture. */
  afterOpen?(draft: Draft): void;
  /** The stage area changed size or the draft its ratio. */
  layout?(): void;
  /** Leaving the editor, before the last save: playback stops. */
  beforeLeave?(): void;
  isFullscreen?(): boolean;
  exitFullscreen?(): void;
  /** The back gesture: true when the view gave way (the expanded cue list collapsed). */
  collapse?(): boolean;
  /** The player's time in seconds; one view answers it. */
  playhead?(): number;
  /** Moves the player's time; the view that answers the playhead does it. */
  seek?(t: number): void;
}

type Moment = 'beforeLoad' | 'afterOpen' | 'afterLoad' | 'layout' | 'beforeLeave' | 'exitFullscreen';

export class ViewRegistry {
  private readonly views: EditorView[] = [];

  /**
   * Adds a view; the returned function removes it. A view registered twice, or a second view
   * answering the playhead, is a wiring fault: refused with an error rather than run twice.
   */
  register(view: EditorView): () => void {
    if (this.views.some((v) => v === view || v.name === view.name)) {
      throw new Error(`editor view "${view.name}" is registered twice`);
    }
    const clock = this.views.find((v) => v.playhead);
    if (view.playhead && clock) {
      throw new Error(`editor view "${view.name}" answers the playhead, but "${clock.name}" already does`);
    }
    this.views.push(view);
    return () => {
      const i = this.views.indexOf(view);
      if (i >= 0) this.views.splice(i, 1);
    };
  }

  /** Runs one change through every step, each step over the views in registration order. */
  change(kind: ChangeKind): void {
    for (const step of CHANGE_STEPS) {
      for (const view of [...this.views]) view[step]?.(kind);
    }
  }

  /** Tells every view that implements it about a moment of the page. */
  notify(moment: Exclude<Moment, 'afterLoad' | 'afterOpen'>): void;
  notify(moment: 'afterLoad' | 'afterOpen', draft: Draft): void;
  notify(moment: Moment, draft?: Draft): void {
    for (const view of [...this.views]) {
      if (moment === 'afterLoad' || moment === 'afterOpen') view[moment]?.(draft!);
      else view[moment]?.();
    }
  }

  isFullscreen(): boolean {
    return this.views.some((v) => v.isFullscreen?.() === true);
  }

  /** True when some view gave way to the back gesture (the first that does ends the walk). */
  collapse(): boolean {
    return this.views.some((v) => v.collapse?.() === true);
  }

  playhead(): number {
    return this.views.find((v) => v.playhead)?.playhead?.() ?? 0;
  }

  seek(t: number): void {
    this.views.find((v) => v.playhead)?.seek?.(t);
  }
}

/** The editor page's views. */
export const editorViews = new ViewRegistry();
