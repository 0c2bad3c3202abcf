// The inspector's building blocks: sections, slider/number pairs with up/down buttons, colour
// fields with their palette popover. Each calls back with already-parsed values.
import { PALETTE, incrementOf, parseColor, parseShown, shownText, stepped, type NumberField } from './fields';

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Record<string, string> = {},
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') node.className = v;
    else node.setAttribute(k, v);
  }
  node.append(...children);
  return node;
}

export function button(label: string, title: string, onClick: () => void, cls = 'insp-btn'): HTMLButtonElement {
  const b = h('button', { type: 'button', class: cls, title }, label);
  b.addEventListener('click', onClick);
  return b;
}

export interface SectionOptions {
  key: string;
  title: string;
  folded: Set<string>;
  toggle?: { on: boolean; change: (on: boolean) => void };
  reset?: () => void;
}

/** A titled block with an optional on/off box, a fold button and a reset button. */
export function section(o: SectionOptions, ...body: Node[]): HTMLElement {
  const sec = h('section', { class: 'insp-sec', 'data-sec': o.key });
  const head = h('header', { class: 'insp-sec-head' });
  if (o.toggle) {
    const box = h('input', { type: 'checkbox', class: 'insp-sec-on' });
    box.checked = o.toggle.on;
    box.addEventListener('change', () => {
      sec.classList.toggle('off', !box.checked);
      o.toggle!.change(box.checked);
    });
    head.append(box);
    sec.classList.toggle('off', !o.toggle.on);
  }
  head.append(h('span', { class: 'insp-sec-title' }, o.title), h('span', { class: 'insp-fill' }));
  const folded = o.folded.has(o.key);
  const fold = button(folded ? '▼' : '▲', '收起 / 展开', () => {
    const now = sec.classList.toggle('folded');
    fold.textContent = now ? '▼' : '▲';
    if (now) o.folded.add(o.key);
    else o.folded.delete(o.key);
  });
  head.append(fold);
  if (o.reset) head.append(button('↺', '重置', o.reset));
  sec.classList.toggle('folded', folded);
  sec.append(head, h('div', { class: 'insp-sec-body' }, ...body));
  return sec;
}

export function row(label: string, ...controls: Node[]): HTMLElement {
  return h(
    'div',
    { class: 'insp-row' },
    h('span', { class: 'insp-label' }, label),
    h('div', { class: 'insp-ctl' }, ...controls),
  );
}

/** A number field with its up/down pair; and, for slider fields, the range control before it. */
export function numberRow(
  field: NumberField,
  stored: number,
  apply: (stored: number) => void,
  extra: Node[] = [],
): HTMLElement {
  const num = h('input', {
    type: 'number',
    class: 'insp-num',
    step: String(field.step),
    min: String(field.min),
    max: String(field.max),
  });
  num.value = shownText(field, stored);
  const range = field.slider
    ? h('input', {
        type: 'range',
        class: 'insp-range',
        min: String(field.min),
        max: String(field.max),
        step: String(field.step),
      })
    : null;
  if (range) range.value = num.value;
  const set = (text: string, from: HTMLInputElement | null) => {
    const v = parseShown(field, text);
    if (v === null) return;
    if (from !== num) num.value = shownText(field, v);
    if (range && from !== range) range.value = shownText(field, v);
    apply(v);
  };
  num.addEventListener('input', () => set(num.value, num));
  range?.addEventListener('input', () => set(range.value, range));
  const press = (dir: 1 | -1) => {
    const current = Number(num.value);
    set(String(stepped(field, Number.isFinite(current) ? current : 0, dir)), null);
  };
  const spin = h(
    'span',
    { class: 'insp-spin', 'data-inc': String(incrementOf(field)) },
    button('▴', '加', () => press(1), 'insp-spin-btn'),
    button('▾', '减', () => press(-1), 'insp-spin-btn'),
  );
  const controls: Node[] = range ? [range, num, spin] : [num, spin];
  const r = row(field.label, ...controls, ...extra);
  r.dataset.field = field.name;
  return r;
}

let openPopover: HTMLElement | null = null;

/** Closes the open colour popover when the press is outside popovers and swatches. */
export function wirePopoverDismiss(doc: Document): void {
  doc.addEventListener('pointerdown', (e) => {
    const t = e.target as Element | null;
    if (t?.closest?.('.insp-pop, .insp-swatch')) return;
    closePopover();
  });
}

function closePopover(): void {
  openPopover?.remove();
  openPopover = null;
}

/** A swatch that opens the 24-colour palette, a "色号" field and the system chooser. */
export function colorRow(label: string, name: string, value: string, apply: (color: string) => void): HTMLElement {
  const swatch = h('button', { type: 'button', class: 'insp-swatch', title: value.toUpperCase() });
  swatch.style.background = value;
  const pick = (c: string) => {
    swatch.style.background = c;
    swatch.title = c;
    apply(c);
  };
  swatch.addEventListener('click', () => {
    const was = openPopover?.dataset.for === name;
    closePopover();
    if (!was) openPopover = popover(name, value, pick, swatch);
  });
  const r = row(label, swatch);
  r.dataset.field = name;
  return r;
}

function popover(name: string, value: string, pick: (c: string) => void, anchor: HTMLElement): HTMLElement {
  const pop = h('div', { class: 'insp-pop', 'data-for': name });
  const grid = h('div', { class: 'insp-palette' });
  for (const c of PALETTE) {
    const cell = button(
      '',
      c,
      () => {
        pick(c);
        closePopover();
      },
      'insp-cell',
    );
    cell.style.background = c;
    grid.append(cell);
  }
  const hex = h('input', { type: 'text', class: 'insp-hex', maxlength: '7', spellcheck: 'false' });
  hex.value = value.toUpperCase();
  hex.addEventListener('input', () => {
    const c = parseColor(hex.value);
    if (c) pick(c);
  });
  const system = h('input', { type: 'color', class: 'insp-system' });
  system.value = value.toLowerCase();
  system.addEventListener('input', () => pick(system.value.toUpperCase()));
  const more = button('更多', '系统取色器', () => system.click());
  pop.append(grid, h('label', { class: 'insp-hex-row' }, '色号', hex, more, system));
  anchor.closest('.insp-row')!.after(pop);
  return pop;
}
