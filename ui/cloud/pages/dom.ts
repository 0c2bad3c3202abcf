// Small DOM helpers shared by the cloud pages.

export function $(id: string): HTMLElement {
  const el = document.getElementById(id);
  if (!el) throw new Error(`missing #${id}`);
  return el;
}

export function input(id: string): HTMLInputElement {
  return $(id) as HTMLInputElement;
}

export function button(id: string): HTMLButtonElement {
  return $(id) as HTMLButtonElement;
}

export function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls = '', text = ''): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text) e.textContent = text;
  return e;
}

export function btn(label: string, cls: string, onClick: () => void): HTMLButtonElement {
  const b = el('button', cls, label);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

/** An error line: hidden while empty. */
export function setErr(id: string, text: string): void {
  const line = $(id);
  line.textContent = text;
  line.hidden = text === '';
}

/** Enter outside an input-method composition. */
export function isPlainEnter(e: KeyboardEvent): boolean {
  return e.key === 'Enter' && !e.isComposing && e.keyCode !== 229;
}

export const ICON = {
  lock: '<svg viewBox="0 0 16 16" aria-hidden="true"><rect x="3.5" y="7" width="9" height="6.5" rx="1.2"/><path d="M5.5 7V5.3a2.5 2.5 0 0 1 5 0V7"/></svg>',
  people:
    '<svg viewBox="0 0 16 16" aria-hidden="true"><circle cx="6" cy="5.6" r="2.2"/><path d="M2 13.2a4 4 0 0 1 8 0"/><circle cx="11.2" cy="6.2" r="1.8"/><path d="M10.6 9.6a3.3 3.3 0 0 1 3.9 3.4"/></svg>',
  plus: '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M8 3.5v9M3.5 8h9"/></svg>',
};

const iconTemplates = new Map<string, Element>();

/**
 * A fresh copy of an icon. Each markup is parsed once: the spaces list is redrawn on every
 * navigation, and parsing its SVG per button cost more than the rest of the list.
 */
export function iconNode(markup: string): Node {
  let t = iconTemplates.get(markup);
  if (!t) {
    const holder = document.createElement('template');
    holder.innerHTML = markup;
    t = holder.content.firstElementChild!;
    iconTemplates.set(markup, t);
  }
  return t.cloneNode(true);
}
