// The cue list: one row per cue (number button, text field, on tablets a delete button), kept in
// step with the draft. A structural change rebuilds the rows and gives the focus, cursor and scroll
// back; an edit patches the rows in place and never writes into the field being typed in.
import { cueIndexAt } from '../model';
import { setCueText } from '../editor/cues';
import { deleteItem } from '../editor/timeline-ops';
import { isLocked, lockMessage } from '../editor/tracks';
import { fieldPosition, seekToCue, type CueEnv } from './env';
import { cueKeyDown } from './keys';
import { isBlank, rowLabel, rowPatches, type ShownRow } from './list-model';

interface RowNodes {
  li: HTMLLIElement;
  n: HTMLButtonElement;
  tx: HTMLInputElement;
}

export class CueList {
  follow = true;
  private rows: RowNodes[] = [];
  private byId = new Map<string, RowNodes>();
  private highlighted: string | null = null;
  private composing = false;
  /** Tablets: the last press landed on the selected row (the second tap edits). */
  private pressOnSelected = false;
  private editable: HTMLInputElement | null = null;

  constructor(
    readonly root: HTMLElement,
    private readonly env: CueEnv,
    /** Keeps the list and the timeline box apart: the list's fields leave through this. */
    private readonly onLeave: () => void = () => undefined,
  ) {
    root.addEventListener('focusin', (e) => this.onFocus(e));
    root.addEventListener('input', (e) => this.onInput(e));
    root.addEventListener('compositionstart', () => void (this.composing = true));
    root.addEventListener('compositionend', (e) => {
      this.composing = false;
      this.onInput(e);
    });
    root.addEventListener('keydown', (e) => this.onKey(e));
    root.addEventListener('click', (e) => this.onClick(e));
    root.addEventListener('pointerdown', (e) => this.onPress(e), true);
  }

  private idOf(node: EventTarget | null): string | null {
    const li = node instanceof Element ? node.closest<HTMLElement>('li[data-id]') : null;
    return li?.dataset.id ?? null;
  }

  focusedId(): string | null {
    const active = document.activeElement;
    return active instanceof HTMLInputElement && this.root.contains(active) ? this.idOf(active) : null;
  }

  private makeRow(id: string, text: string, label: string): RowNodes {
    const li = document.createElement('li');
    li.dataset.id = id;
    const n = document.createElement('button');
    n.type = 'button';
    n.className = 'n';
    n.title = '从这条开始播放';
    n.textContent = label;
    const tx = document.createElement('input');
    tx.type = 'text';
    tx.className = 'tx';
    tx.spellcheck = false;
    tx.autocomplete = 'off';
    tx.value = text;
    li.append(n, tx);
    if (this.env.tablet) {
      tx.readOnly = true;
      tx.tabIndex = -1;
      const del = document.createElement('button');
      del.type = 'button';
      del.className = 'del';
      del.title = '删除这条';
      del.textContent = '×';
      li.append(del);
    }
    li.classList.toggle('empty', isBlank(text));
    return { li, n, tx };
  }

  /** Rebuilds every row, keeping the focused field, its cursor and the scroll position. */
  render(): void {
    const focused = this.focusedId();
    const field = focused ? this.byId.get(focused)?.tx : null;
    const cursor = field ? [field.selectionStart, field.selectionEnd] : null;
    const scroll = this.root.scrollTop;
    const cues = this.env.store.draft.cues;
    this.rows = cues.map((cue, i) => this.makeRow(cue.id, cue.text, rowLabel(cue, i, this.env.tablet)));
    this.byId = new Map(this.rows.map((r) => [r.li.dataset.id!, r]));
    const ol = document.createElement('ol');
    ol.append(...this.rows.map((r) => r.li));
    this.root.replaceChildren(ol);
    this.editable = null;
    this.root.scrollTop = scroll;
    this.highlighted = null;
    this.highlight(this.env.playhead());
    this.markSelection();
    const again = focused ? this.byId.get(focused)?.tx : null;
    if (again) {
      again.focus({ preventScroll: true });
      if (cursor) again.setSelectionRange(cursor[0], cursor[1]);
    }
  }

  private shown(): ShownRow[] {
    return this.rows.map((r) => ({ id: r.li.dataset.id!, text: r.tx.value, label: r.n.textContent ?? '', empty: r.li.classList.contains('empty') }));
  }

  /** After an "edit" change: texts, labels and blank marks in place. */
  update(): void {
    if (this.rows.length !== this.env.store.draft.cues.length) return this.render();
    for (const patch of rowPatches(this.shown(), this.env.store.draft.cues, this.focusedId(), this.env.tablet)) {
      const row = this.rows[patch.index]!;
      if (patch.text !== undefined) row.tx.value = patch.text;
      if (patch.label !== undefined) row.n.textContent = patch.label;
      if (patch.empty !== undefined) row.li.classList.toggle('empty', patch.empty);
    }
    this.markSelection();
  }

  markSelection(): void {
    const sel = this.env.selection.current;
    const id = sel?.kind === 'cue' ? sel.id : null;
    for (const old of this.root.querySelectorAll('li.sel')) if ((old as HTMLElement).dataset.id !== id) old.classList.remove('sel');
    const row = id ? this.byId.get(id) : undefined;
    row?.li.classList.add('sel');
    if (!this.env.tablet) return;
    if (this.editable && this.editable !== row?.tx) {
      this.editable.readOnly = true;
      this.editable.tabIndex = -1;
    }
    this.editable = row?.tx ?? null;
    if (row) {
      row.tx.readOnly = false;
      row.tx.tabIndex = 0;
    }
  }

  /** The playing cue: marked, and scrolled to the middle while following and nobody types here. */
  highlight(t: number): void {
    const cues = this.env.store.draft.cues;
    const i = cueIndexAt(cues, t);
    const id = i >= 0 ? cues[i]!.id : null;
    if (id === this.highlighted) return;
    if (this.highlighted) this.byId.get(this.highlighted)?.li.classList.remove('on');
    this.highlighted = id;
    const row = id ? this.byId.get(id) : undefined;
    if (!row) return;
    row.li.classList.add('on');
    if (this.follow && this.focusedId() === null) this.reveal(id!, 'center');
  }

  /** Scrolls a row into view: to the nearest edge, the middle or the top. */
  reveal(id: string, position: 'nearest' | 'center' | 'start' = 'nearest'): void {
    const row = this.byId.get(id);
    if (!row) return;
    const list = this.root;
    const top = row.li.offsetTop - list.offsetTop;
    const h = row.li.offsetHeight;
    if (position === 'center') list.scrollTop = top - (list.clientHeight - h) / 2;
    else if (position === 'start') list.scrollTop = top;
    else if (top < list.scrollTop) list.scrollTop = top;
    else if (top + h > list.scrollTop + list.clientHeight) list.scrollTop = top + h - list.clientHeight;
  }

  /** Focuses a cue's field with the cursor at a code-point position (default: the end). */
  focusCue(id: string, cursor?: number, seek = true): void {
    const row = this.byId.get(id);
    if (!row) return;
    this.reveal(id, 'nearest');
    if (this.env.tablet) {
      this.env.selection.set({ kind: 'cue', id });
      this.markSelection();
    }
    row.tx.focus({ preventScroll: true });
    const pos = cursor === undefined ? row.tx.value.length : fieldPosition(row.tx.value, cursor);
    row.tx.setSelectionRange(pos, pos);
    if (seek) seekToCue(this.env, id);
  }

  private onFocus(e: FocusEvent): void {
    if (!(e.target instanceof HTMLInputElement)) return;
    const id = this.idOf(e.target);
    if (!id) return;
    this.env.store.breakCoalesce();
    this.env.selection.set({ kind: 'cue', id });
    seekToCue(this.env, id);
  }

  private onInput(e: Event): void {
    const field = e.target;
    if (!(field instanceof HTMLInputElement) || this.composing) return;
    const id = this.idOf(field);
    const cue = id ? this.env.store.draft.cues.find((c) => c.id === id) : undefined;
    if (!cue) return;
    if (isLocked(this.env.store.draft, 'cue')) {
      field.value = cue.text;
      this.env.status(lockMessage('cue'));
      return;
    }
    setCueText(this.env.store, cue.id, field.value);
    field.closest('li')?.classList.toggle('empty', isBlank(field.value));
  }

  private onKey(e: KeyboardEvent): void {
    const field = e.target;
    if (!(field instanceof HTMLInputElement)) return;
    const id = this.idOf(field);
    if (!id || this.composing) return;
    cueKeyDown(e, this.env, id, field, {
      open: (next, cursor) => this.focusCue(next, cursor, false),
      close: () => this.leave(),
      status: (text) => this.env.status(text),
    });
  }

  leave(): void {
    const active = document.activeElement;
    if (active instanceof HTMLElement && this.root.contains(active)) active.blur();
    this.onLeave();
  }

  private onClick(e: MouseEvent): void {
    const target = e.target instanceof Element ? e.target : null;
    const id = this.idOf(target);
    if (!id || !target) return;
    if (target.closest('button.n')) this.playFrom(id);
    else if (target.closest('button.del')) this.deleteRow(id);
  }

  /** Number button: from this cue on, to the end of the draft. */
  private playFrom(id: string): void {
    const cue = this.env.store.draft.cues.find((c) => c.id === id);
    if (!cue) return;
    this.env.selection.set({ kind: 'cue', id });
    this.env.seek(cue.start);
    if (!this.env.playing()) this.env.run('play');
  }

  private deleteRow(id: string): void {
    if (isLocked(this.env.store.draft, 'cue')) return this.env.status(lockMessage('cue'));
    const index = this.env.store.draft.cues.findIndex((c) => c.id === id);
    if (index < 0) return;
    deleteItem(this.env.store, { kind: 'cue', id });
    const cues = this.env.store.draft.cues;
    const next = cues[Math.min(index, cues.length - 1)];
    if (!next) return;
    this.env.selection.set({ kind: 'cue', id: next.id });
    this.env.seek(next.start);
  }

  /** Tablets: the first tap on a row selects it, a tap on the selected row edits. */
  private onPress(e: PointerEvent): void {
    if (!this.env.tablet) return;
    const id = this.idOf(e.target);
    const sel = this.env.selection.current;
    this.pressOnSelected = id !== null && sel?.kind === 'cue' && sel.id === id;
    if (!id || !(e.target instanceof HTMLInputElement)) return;
    if (this.pressOnSelected) return;
    e.preventDefault();
    this.env.selection.set({ kind: 'cue', id });
    this.markSelection();
    const cue = this.env.store.draft.cues.find((c) => c.id === id);
    if (cue) this.env.seek(cue.start);
  }
}
