// The window buttons' look, with no behaviour: the early script draws them for the first frame
// and winctl.ts makes the working ones from the same parts.

const SVG_NS = 'http://www.w3.org/2000/svg';

/** 10 × 10 line glyphs with 1 px strokes. */
const GLYPHS = {
  min: 'M0 5.5h10',
  max: 'M.5 .5h9v9h-9z',
  restore: 'M.5 2.5h7v7h-7zM2.5 2.5v-2h7v7h-2',
  close: 'M.5 .5l9 9M9.5 .5l-9 9',
} as const;

export type Glyph = keyof typeof GLYPHS;

export function glyph(name: Glyph): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 10 10');
  svg.setAttribute('width', '10');
  svg.setAttribute('height', '10');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', GLYPHS[name]);
  svg.appendChild(path);
  return svg;
}

export function windowButton(w: string, title: string, name: Glyph): HTMLButtonElement {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.dataset.w = w;
  btn.title = title;
  btn.setAttribute('aria-label', title);
  btn.appendChild(glyph(name));
  if (w === 'close') btn.classList.add('close');
  return btn;
}

/** Minimise, maximise, close: the buttons of every `.win-ctl` box. */
export function windowButtons(): HTMLButtonElement[] {
  return [
    windowButton('min', '最小化', 'min'),
    windowButton('max', '最大化', 'max'),
    windowButton('close', '关闭', 'close'),
  ];
}
