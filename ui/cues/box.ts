// The editing box over a cue block on the timeline: a single-line field laid over the cue row,
// placed again after every draw so it follows zoom and scroll, closed when it loses the focus.
import { setCueText } from '../editor/cues';
import { isLocked, lockMessage } from '../editor/tracks';
import { headerWidth, visibleSpan, xOfTime } from '../timeline/geometry';
import type { CueBox, TimelineView } from '../timeline/view';
import { fieldPosition, type CueEnv } from './env';
import { cueKeyDown } from './keys';
import { boxPlacement } from './list-model';

/** Below this zoom a cue is too narrow to edit over; the box zooms in to the proofreading scale. */
export const BOX_MIN_ZOOM = 20;
export const BOX_ZOOM = 80;

export class CueEditBox implements CueBox {
  readonly field: HTMLInputElement;
  private cueId: string | null = null;
  private composing = false;

  constructor(
    host: HTMLElement,
    private readonly view: TimelineView,
    private readonly env: CueEnv,
  ) {
    const field = document.createElement('input');
    field.type = 'text';
    field.className = 'tl-editor';
    field.spellcheck = false;
    field.autocomplete = 'off';
    field.hidden = true;
    host.append(field);
    this.field = field;
    field.addEventListener('compositionstart', () => void (this.composing = true));
    field.addEventListener('compositionend', () => {
      this.composing = false;
      this.typed();
    });
    field.addEventListener('input', () => this.composing || this.typed());
    field.addEventListener('keydown', (e) => {
      if (!this.cueId || this.composing) return;
      cueKeyDown(e, env, this.cueId, field, {
        open: (id, cursor) => this.open(id, cursor),
        close: () => this.close(),
        status: (text) => env.status(text),
      });
    });
    field.addEventListener('blur', () => {
      // Moving to another cue refocuses at once; only a focus that stays away closes the box.
      setTimeout(() => {
        if (this.cueId && document.activeElement !== field) this.close();
      }, 0);
    });
  }

  isOpen(): boolean {
    return this.cueId !== null;
  }

  get editing(): string | null {
    return this.cueId;
  }

  open(cueId: string, cursor?: number): void {
    const { store } = this.env;
    if (isLocked(store.draft, 'cue')) return this.env.status(lockMessage('cue'));
    const cue = store.draft.cues.find((c) => c.id === cueId);
    if (!cue) return;
    const view = this.view;
    if (view.pxPerSec < BOX_MIN_ZOOM) view.zoom(BOX_ZOOM / view.pxPerSec, headerWidth(view));
    view.reveal(cue.start);
    if (xOfTime(view.viewport, cue.end) > view.viewport.width) {
      view.scroll = Math.max(0, cue.start - visibleSpan(view.viewport) / 5);
      view.request();
    }
    store.breakCoalesce();
    this.cueId = cueId;
    this.env.selection.set({ kind: 'cue', id: cueId });
    this.field.value = cue.text;
    this.field.hidden = false;
    this.place();
    this.field.focus({ preventScroll: true });
    const pos = cursor === undefined ? this.field.value.length : fieldPosition(cue.text, cursor);
    this.field.setSelectionRange(pos, pos);
  }

  close(): void {
    if (!this.cueId) return;
    this.cueId = null;
    this.field.hidden = true;
    this.field.blur();
    this.env.store.breakCoalesce();
    this.view.request();
  }

  /** After a structural change, an undo or a load: the box follows its cue or closes. */
  sync(): void {
    if (!this.cueId) return;
    const cue = this.env.store.draft.cues.find((c) => c.id === this.cueId);
    if (!cue) return this.close();
    if (this.field.value !== cue.text) this.field.value = cue.text;
    this.place();
  }

  place(): void {
    if (!this.cueId) return;
    const cue = this.env.store.draft.cues.find((c) => c.id === this.cueId);
    const row = this.view.rows.find((r) => r.kind === 'cue');
    if (!cue || !row) return;
    const vp = this.view.viewport;
    const { left, width } = boxPlacement(xOfTime(vp, cue.start), xOfTime(vp, cue.end), headerWidth(vp), vp.width);
    const s = this.field.style;
    s.left = `${left}px`;
    s.width = `${width}px`;
    s.top = `${row.y}px`;
    s.height = `${row.h}px`;
  }

  private typed(): void {
    if (this.cueId) setCueText(this.env.store, this.cueId, this.field.value);
  }
}
