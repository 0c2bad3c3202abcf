// The cue list: one row per cue (number button, text field, on tablets a delete button), kept in
// step with the draft. A structural change rebuilds the rows and gives the focus, cursor and scroll
// back; an edit patches the rows in place and never writes into the field being typed in.
import { cueIndexAt } from '../model';
import { setCueText } from '../editor/cues';
import { deleteItem } from '../editor/timeline-ops';
import { isLocked, lockMessage } from '../editor/tracks';
import { fieldPosition, seekToCue, type CueEnv } from './env';
import { cueKeyDown } from './keys';
import { isBlank, rowLabel, rowPatches, rowScroll, rowWindow, type ShownRow } from './list-model';

/** Every row has the same height, so only the rows in view need to exist, however long the list. */
export const ROW_H = 32;
export const ROW_H_TABLET = 44;

interface RowNodes {
  li: HTMLLIElement;
  n: HTMLButtonElement;
  tx: HTMLInputElement;
  shown: ShownRow;
}

export class CueList {
  follow = true;
  readonly rowHeight: number;
  /** The drawn rows by cue index: those in view, and the one being typed in. */
  private rows = new Map<number, RowNodes>();
  private ids: string[] = [];
  private indexById = new Map<string, number>();
  private readonly space: HTMLElement;
  private readonly ol: HTMLOListElement;
  private highlighted: string | null = null;
  private selectedId: string | null = null;
  private composing = false;
  /** The focus is being given back after a render: no selection, no seek. */
  private restoring = false;

  constructor(
    readonly root: HTMLElement,
    private readonly env: CueEnv,
    private readonly onLeave: () => void = () => undefined,
  ) {
    this.rowHeight = env.tablet ? ROW_H_TABLET : ROW_H;
    this.space = document.createElement('div');
    this.space.className = 'cue-space';
    this.ol = document.createElement('ol');
    this.space.append(this.ol);
    root.replaceChildren(this.space);
    root.addEventListener('scroll', () => this.drawWindow());
    new ResizeObserver(() => this.drawWindow()).observe(root);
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

  private makeRow(): RowNodes {
    const li = document.createElement('li');
    li.style.height = `${this.rowHeight}px`;
    const n = document.createElement('button');
    n.type = 'button';
    n.className = 'n';
    n.title = '从这条开始播放';
    const tx = document.createElement('input');
    tx.type = 'text';
    tx.className = 'tx';
    tx.spellcheck = false;
    tx.autocomplete = 'off';
    li.append(n, tx);
    if (this.env.tablet) {
      const del = document.createElement('button');
      del.type = 'button';
      del.className = 'del';
      del.title = '删除这条';
      del.textContent = '×';
      li.append(del);
    }
    return { li, n, tx, shown: { index: -1, id: '', text: '', label: '', empty: false } };
  }

  /** Shows cue `index` in a row. */
  private fill(row: RowNodes, index: number): void {
    const cue = this.env.store.draft.cues[index]!;
    const label = rowLabel(cue, index, this.env.tablet);
    row.li.dataset.id = cue.id;
    row.li.dataset.index = String(index);
    row.li.style.top = `${index * this.rowHeight}px`;
    row.n.textContent = label;
    if (row.tx.value !== cue.text) row.tx.value = cue.text;
    const empty = isBlank(cue.text);
    row.li.classList.toggle('empty', empty);
    row.li.classList.toggle('on', cue.id === this.highlighted);
    row.li.classList.toggle('sel', cue.id === this.selectedId);
    if (this.env.tablet) {
      const editable = cue.id === this.selectedId;
      row.tx.readOnly = !editable;
      row.tx.tabIndex = editable ? 0 : -1;
    }
    row.shown = { index, id: cue.id, text: cue.text, label, empty };
  }

  /** Draws the rows in view (and keeps the one with the focus), leaving the others undrawn. */
  drawWindow(): void {
    const count = this.ids.length;
    const [first, last] = rowWindow(this.root.scrollTop, this.root.clientHeight, this.rowHeight, count);
    const focused = this.focusedId();
    const keep = focused !== null ? this.indexById.get(focused) : undefined;
    for (const [i, row] of this.rows) {
      if ((i < first || i >= last) && i !== keep) {
        row.li.remove();
        this.rows.delete(i);
      }
    }
    for (let i = first; i < last; i++) {
      if (this.rows.has(i)) continue;
      const row = this.makeRow();
      this.fill(row, i);
      // Rows already drawn are never moved: moving the focused one would take its focus away.
      const after = [...this.rows.keys()].filter((k) => k > i).sort((a, b) => a - b)[0];
      this.ol.insertBefore(row.li, after === undefined ? null : this.rows.get(after)!.li);
      this.rows.set(i, row);
    }
  }

  /** Rebuilds the rows from the cues, keeping the focused field, its cursor and the scroll position. */
  render(): void {
    const focused = this.focusedId();
    const field = focused !== null ? this.rowOf(focused)?.tx : null;
    const cursor = field ? [field.selectionStart, field.selectionEnd] : null;
    const scroll = this.root.scrollTop;
    const cues = this.env.store.draft.cues;
    this.ids = cues.map((c) => c.id);
    this.indexById = new Map(this.ids.map((id, i) => [id, i]));
    this.rows.clear();
    this.ol.replaceChildren();
    this.space.style.height = `${cues.length * this.rowHeight}px`;
    const sel = this.env.selection.current;
    this.selectedId = sel?.kind === 'cue' ? sel.id : null;
    this.highlighted = null;
    this.root.scrollTop = scroll;
    this.drawWindow();
    this.highlight(this.env.playhead());
    this.markSelection();
    if (focused === null) return;
    const again = this.rowOf(focused, true)?.tx;
    if (!again) return;
    this.restoring = true;
    try {
      again.focus({ preventScroll: true });
      if (cursor) again.setSelectionRange(cursor[0], cursor[1]);
    } finally {
      this.restoring = false;
    }
  }

  /** The drawn row of a cue; with `draw`, drawn on purpose when it is out of view. */
  private rowOf(id: string, draw = false): RowNodes | undefined {
    const i = this.indexById.get(id);
    if (i === undefined) return undefined;
    let row = this.rows.get(i);
    if (!row && draw) {
      row = this.makeRow();
      this.fill(row, i);
      this.ol.append(row.li);
      this.rows.set(i, row);
    }
    return row;
  }

  /** After an "edit" change: texts, labels and blank marks of the drawn rows, in place. */
  update(): void {
    const cues = this.env.store.draft.cues;
    if (cues.length !== this.ids.length) return this.render();
    const shown = [...this.rows.values()].map((r) => r.shown);
    for (const patch of rowPatches(shown, cues, this.focusedId(), this.env.tablet)) {
      const row = this.rows.get(patch.index)!;
      if (patch.text !== undefined) row.tx.value = row.shown.text = patch.text;
      if (patch.label !== undefined) row.n.textContent = row.shown.label = patch.label;
      if (patch.empty !== undefined) row.li.classList.toggle('empty', (row.shown.empty = patch.empty));
    }
    this.markSelection();
  }

  markSelection(): void {
    const sel = this.env.selection.current;
    const id = sel?.kind === 'cue' ? sel.id : null;
    const old = this.selectedId !== null ? this.rowOf(this.selectedId) : undefined;
    this.selectedId = id;
    if (old && old.shown.id !== id) {
      old.li.classList.remove('sel');
      if (this.env.tablet) {
        old.tx.readOnly = true;
        old.tx.tabIndex = -1;
      }
    }
    const row = id !== null ? this.rowOf(id) : undefined;
    if (!row) return;
    row.li.classList.add('sel');
    if (this.env.tablet) {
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
    if (this.highlighted !== null) this.rowOf(this.highlighted)?.li.classList.remove('on');
    this.highlighted = id;
    if (id === null) return;
    this.rowOf(id)?.li.classList.add('on');
    if (this.follow && this.focusedId() === null) this.reveal(id, 'center');
  }

  /** Scrolls a cue's row into view: to the nearest edge, the middle or the top. */
  reveal(id: string, position: 'nearest' | 'center' | 'start' = 'nearest'): void {
    const i = this.indexById.get(id);
    if (i === undefined) return;
    const top = rowScroll(i, this.rowHeight, this.root.scrollTop, this.root.clientHeight, position);
    if (top !== this.root.scrollTop) this.root.scrollTop = top;
    this.drawWindow();
    const row = this.rowOf(id);
    if (row?.li.classList.contains('on') === false && id === this.highlighted) row.li.classList.add('on');
  }

  /** Focuses a cue's field with the cursor at a code-point position (default: the end). */
  focusCue(id: string, cursor?: number, seek = true): void {
    if (!this.indexById.has(id)) return;
    this.reveal(id, 'nearest');
    const row = this.rowOf(id, true)!;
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
    const field = e.target;
    if (!(field instanceof HTMLInputElement) || this.restoring) return;
    const id = this.idOf(field);
    if (!id) return;
    // Tablets: a tap on a row that is not selected only selects it; the next tap edits.
    const selectOnly = this.env.tablet && field.readOnly;
    this.env.store.breakCoalesce();
    this.env.selection.set({ kind: 'cue', id });
    seekToCue(this.env, id);
    if (selectOnly) field.blur();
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
    const row = this.rowOf(cue.id);
    if (row) {
      row.shown.text = field.value;
      row.li.classList.toggle('empty', (row.shown.empty = isBlank(field.value)));
    }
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
    const onSelected = id !== null && sel?.kind === 'cue' && sel.id === id;
    if (!id || !(e.target instanceof HTMLInputElement) || onSelected) return;
    e.preventDefault();
    this.env.selection.set({ kind: 'cue', id });
    this.markSelection();
    const cue = this.env.store.draft.cues.find((c) => c.id === id);
    if (cue) this.env.seek(cue.start);
  }
}
