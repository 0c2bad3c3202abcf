// Cue work on tablets: the cue-list mode (the list large, the timeline away), the two bottom bars
// (nothing selected / a cue selected) and the bar above the on-screen keyboard, which acts on
// touch start so the field being edited keeps the focus.
import { insertCue, mergeCue, setCueText, splitCue } from '../editor/cues';
import { deleteItem } from '../editor/timeline-ops';
import { isLocked, lockMessage } from '../editor/tracks';
import { cursorOf, type CueEnv } from './env';
import type { CueList } from './list';
import { mergeCurrent, splitAtPlayhead } from './tools';

export const MSG_SPLIT_HERE = '把光标放在要拆开的地方再点「拆分」';
export const MSG_FIRST = '已经是第一条';
export const MSG_LAST = '已经是最后一条';
export const MSG_NO_ROOM_AFTER = '后面放不下了';
/** The keyboard is up when the visible viewport lost more than this below its height without it. */
export const KEYBOARD_PX = 120;

export interface TabletSeam {
  env: CueEnv;
  list: CueList;
  page: HTMLElement;
  /** The tools row's actions: insert, delete, the subtitle zoom. */
  insert(): void;
  remove(): void;
  proofread(): void;
}

export class TabletCues {
  private reference = 0;

  constructor(private readonly seam: TabletSeam) {}

  get cueListMode(): boolean {
    return this.seam.page.classList.contains('cuelist');
  }

  setCueListMode(on: boolean): void {
    const { page, env, list } = this.seam;
    page.classList.toggle('cuelist', on);
    if (on) {
      const cues = env.store.draft.cues;
      const sel = env.selection.current;
      const i =
        sel?.kind === 'cue'
          ? cues.findIndex((c) => c.id === sel.id)
          : cues.findIndex((c) => env.playhead() >= c.start && env.playhead() < c.end);
      const cue = cues[i];
      if (cue) {
        env.selection.set({ kind: 'cue', id: cue.id });
        list.reveal(cue.id, 'center');
      }
    } else {
      list.leave();
    }
  }

  /** The back gesture: the expanded list collapses first. */
  collapse(): boolean {
    if (!this.cueListMode) return false;
    this.setCueListMode(false);
    return true;
  }

  /** A double tap on a cue on the timeline: the list, with that cue's field. */
  editCueText(id: string): void {
    this.setCueListMode(true);
    this.seam.list.focusCue(id);
  }

  /** Which bottom bar shows: the cue bar while a cue is selected. */
  selectionChanged(): void {
    const sel = this.seam.env.selection.current;
    this.seam.page.classList.toggle('selcue', sel?.kind === 'cue');
  }

  /** The actions of the two bottom bars, by their `data-act`. */
  barAction(act: string): void {
    const { env } = this.seam;
    switch (act) {
      case 'edit':
        return this.setCueListMode(true);
      case 'split':
        return splitAtPlayhead(env);
      case 'merge':
        return mergeCurrent(env);
      case 'insert':
        this.setCueListMode(true);
        return this.seam.insert();
      case 'delete':
        return this.seam.remove();
      case 'proof':
        return this.seam.proofread();
      case 'back':
        return env.selection.clear();
      case 'duplicate':
        return this.duplicate();
    }
  }

  private duplicate(): void {
    const { env } = this.seam;
    if (isLocked(env.store.draft, 'cue')) return env.status(lockMessage('cue'));
    const sel = env.selection.current;
    const i = sel?.kind === 'cue' ? env.store.draft.cues.findIndex((c) => c.id === sel.id) : -1;
    if (i < 0) return;
    const text = env.store.draft.cues[i]!.text;
    const id = insertCue(env.store, i, env.playhead());
    if (!id) return env.status(MSG_NO_ROOM_AFTER);
    setCueText(env.store, id, text);
    env.store.breakCoalesce();
    env.selection.set({ kind: 'cue', id });
  }

  /** The keyboard bar, for the list field being edited. */
  keyboardAction(act: string): void {
    const { env, list } = this.seam;
    const id = list.focusedId();
    const field = document.activeElement;
    if (!id || !(field instanceof HTMLInputElement)) return;
    if (act === 'done') return list.leave();
    if (isLocked(env.store.draft, 'cue')) return env.status(lockMessage('cue'));
    const cues = env.store.draft.cues;
    const i = cues.findIndex((c) => c.id === id);
    if (act === 'split') {
      const made = splitCue(env.store, i, env.playhead(), cursorOf(field));
      if (made) list.focusCue(made, 0, false);
      else env.status(MSG_SPLIT_HERE);
    } else if (act === 'merge-up') {
      if (i <= 0) return env.status(MSG_FIRST);
      const prev = cues[i - 1]!;
      const join = Array.from(prev.text).length;
      if (mergeCue(env.store, i - 1)) list.focusCue(prev.id, join, false);
    } else if (act === 'merge-down') {
      if (i >= cues.length - 1) return env.status(MSG_LAST);
      const join = Array.from(field.value).length;
      if (mergeCue(env.store, i)) list.focusCue(id, join, false);
    } else if (act === 'delete') {
      deleteItem(env.store, { kind: 'cue', id });
      const left = env.store.draft.cues;
      const next = left[Math.min(i, left.length - 1)];
      if (next) list.focusCue(next.id, undefined, false);
      else list.leave();
    }
  }

  /**
   * The keyboard layout: while a list field is edited and the keyboard is up, the page is pinned
   * to the visible viewport with the list small and the edited row at its top.
   */
  checkKeyboard(): void {
    const vv = window.visualViewport;
    const height = vv?.height ?? window.innerHeight;
    const editing = this.seam.list.focusedId() !== null;
    if (!editing) {
      this.reference = Math.max(height, 0.6 * window.innerHeight);
      this.seam.page.classList.remove('kb-up');
      this.showKeyboardBar(false);
      return;
    }
    this.showKeyboardBar(true);
    const up = this.reference - height > KEYBOARD_PX;
    this.seam.page.classList.toggle('kb-up', up);
    if (up) {
      this.seam.page.style.setProperty('--vv-top', `${vv?.offsetTop ?? 0}px`);
      this.seam.page.style.setProperty('--vv-h', `${height}px`);
      const id = this.seam.list.focusedId();
      if (id) this.seam.list.reveal(id, 'start');
    }
  }

  private showKeyboardBar(on: boolean): void {
    const bar = document.getElementById('kb-bar');
    if (bar) bar.hidden = !on;
  }
}

/** Wires the tablet bars to their actions; the keyboard bar acts on touch start. */
export function wireTabletBars(tablet: TabletCues): void {
  for (const id of ['ipad-tools', 'ipad-tools-cue']) {
    document.getElementById(id)?.addEventListener('click', (e) => {
      const btn = e.target instanceof Element ? e.target.closest<HTMLElement>('[data-act]') : null;
      if (btn?.dataset.act) tablet.barAction(btn.dataset.act);
    });
  }
  const kb = document.getElementById('kb-bar');
  const press = (e: Event) => {
    const btn = e.target instanceof Element ? e.target.closest<HTMLElement>('[data-act]') : null;
    if (!btn?.dataset.act) return;
    e.preventDefault();
    tablet.keyboardAction(btn.dataset.act);
  };
  kb?.addEventListener('touchstart', press, { passive: false });
  kb?.addEventListener('mousedown', press);
  document.getElementById('cue-head-done')?.addEventListener('click', () => tablet.setCueListMode(false));
  const check = () => tablet.checkKeyboard();
  window.visualViewport?.addEventListener('resize', check);
  window.visualViewport?.addEventListener('scroll', check);
  document.addEventListener('focusin', () => setTimeout(check, 50));
  document.addEventListener('focusout', () => setTimeout(check, 50));
  check();
}
