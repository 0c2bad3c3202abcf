// Parts of a clip row as pixels worked out here: waves, and zoomed out the narrow blocks with all
// they show, are written into a reused buffer, put on a small canvas once a scene and copied from
// it in a few pieces. Drawn shape by shape, the hundreds of blocks and thousands of one-pixel
// columns cost the canvas far more than writing their pixels.

export interface Colour {
  rgb: readonly number[];
  alpha: number;
  /** The pixel as a word of ImageData. */
  word: number;
}

/** A colour from '#rgb', '#rrggbb' or 'rgba(r,g,b,a)'. */
export function colourOf(css: string): Colour {
  let rgb: number[];
  let alpha = 1;
  if (css.startsWith('rgba(')) {
    const parts = css.slice(5, -1).split(',').map(Number);
    rgb = parts.slice(0, 3);
    alpha = parts[3]!;
  } else {
    const h = css.length === 4 ? [...css.slice(1)].map((c) => c + c).join('') : css.slice(1);
    rgb = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  }
  return { rgb, alpha, word: pack(rgb, alpha) };
}

/** The part of [x, x + 1) inside [from, to). */
const share = (x: number, from: number, to: number): number =>
  Math.max(0, Math.min(1, Math.min(x + 1, to) - Math.max(x, from)));

/**
 * How much of pixel (px, py) a corner of radius r centred on (cx, cy) covers, by the distance of
 * the pixel's centre from the arc: a corner is a few pixels, drawn again hundreds of times.
 */
function cornerCover(px: number, py: number, cx: number, cy: number, r: number): number {
  const dx = px + 0.5 - cx;
  const dy = py + 0.5 - cy;
  const d = Math.sqrt(dx * dx + dy * dy);
  return Math.max(0, Math.min(1, r + 0.5 - d));
}

/**
 * How much of pixel row y [from, to) covers, as the canvas measures it for a filled path: by the
 * centres of four sub-rows. The exact share would make the tops of the columns differ by up to a
 * quarter of a shade from what the canvas draws.
 */
function cover(y: number, from: number, to: number): number {
  return Math.max(0, below(y, to) - below(y, from)) / 4;
}

/** Of the sub-rows' centres y + 1/8, 3/8, 5/8 and 7/8, those above t. */
const below = (y: number, t: number): number => Math.max(0, Math.min(4, Math.ceil((t - y - 0.125) * 4)));

/**
 * A band of device pixels, as wide as the scene, holding columns as a filled path would draw
 * them: opaque inside, the pixel a column's top crosses covered by the part of it inside.
 */
export class PixelStrip {
  private canvas: HTMLCanvasElement | OffscreenCanvas | null = null;
  private image: ImageData | null = null;
  private words = new Uint32Array(0);
  private width = 0;
  height = 0;
  /** Device rows of the scene the band starts at. */
  top = 0;
  private left = Infinity;
  private right = -Infinity;
  /** Columns the canvas holds from the last band: put again, emptied, unless this one covers them. */
  private shown: [number, number] = [Infinity, -Infinity];

  /** What the canvas shows, as the caller described it to finish. */
  private key = '';

  /** The canvas as the last band left it, when that was described by the same key. */
  kept(key: string): CanvasImageSource | null {
    return key === this.key ? this.canvas : null;
  }

  /** Starts an empty band of device pixels: `width` columns, rows top..top + height. */
  begin(width: number, top: number, height: number): void {
    this.key = '';
    if (!this.image || this.image.width !== width || this.image.height !== height) {
      this.image = new ImageData(Math.max(1, width), Math.max(1, height));
      this.words = new Uint32Array(this.image.data.buffer);
    } else this.words.fill(0);
    this.width = width;
    this.height = height;
    this.top = top;
    this.left = Infinity;
    this.right = -Infinity;
  }

  /**
   * Column x filled from `from` down to `to` (device rows of the scene) in `fill`; with `tip`,
   * the part above device row `tip` is drawn over it in `peak`.
   */
  column(x: number, from: number, to: number, fill: Colour, peak: Colour | null, tip: number): void {
    if (x < 0 || x >= this.width || !(to > from)) return;
    const { top, width, words } = this;
    const y0 = Math.max(top, Math.floor(from));
    const y1 = Math.min(top + this.height, Math.ceil(to));
    // Rows wholly inside the column, and of them those wholly above the tip line.
    const inside = Math.ceil(from);
    const below = Math.floor(to);
    const tipEnd = peak ? Math.floor(tip) : -Infinity;
    const tipCut = peak ? Math.ceil(tip) : -Infinity;
    const opaqueFill = fill.word;
    const opaquePeak = peak ? peak.word : 0;
    for (let y = y0; y < y1; y++) {
      const i = (y - top) * width + x;
      if (y >= inside && y < below && (y >= tipCut || y < tipEnd)) {
        words[i] = y < tipEnd ? opaquePeak : opaqueFill;
        continue;
      }
      const cw = cover(y, from, to);
      const ct = peak ? cover(y, from, tip) : 0;
      let word: number;
      if (ct >= 1) word = opaquePeak;
      else if (ct <= 0) word = pack(fill.rgb, cw);
      else word = blend(fill.rgb, cw, peak!.rgb, ct);
      words[i] = over(word, words[i]!);
    }
    this.touch(x, x);
  }

  private touch(left: number, right: number): void {
    if (left < this.left) this.left = left;
    if (right > this.right) this.right = right;
  }

  /** Device columns and rows of the band within [x0, x1) × [y0, y1) of the scene. */
  private within(x0: number, x1: number, y0: number, y1: number): [number, number, number, number] {
    const t = this.top;
    return [
      Math.max(0, Math.floor(x0)),
      Math.min(this.width, Math.ceil(x1)),
      Math.max(t, Math.floor(y0)),
      Math.min(t + this.height, Math.ceil(y1)),
    ];
  }

  /**
   * Blocks of one height and colour with rounded corners (device pixels of the scene), each on a
   * part of the band nothing else reaches yet: each pixel covered by the share of it inside, as a
   * filled path would be. The rows that every block crosses whole and clear of its corners look
   * alike: the first is worked out and copied to the others.
   */
  blocks(xs: readonly { x: number; w: number; r: number }[], y: number, h: number, c: Colour): void {
    if (!xs.length) return;
    const [, , r0, r1] = this.within(0, 0, y, y + h);
    const rmax = Math.max(...xs.map((b) => b.r));
    const plain0 = Math.max(r0, Math.ceil(y + rmax));
    const plain1 = Math.max(plain0, Math.min(r1, Math.floor(y + h - rmax)));
    const copies = plain1 > plain0;
    for (const b of xs) {
      if (!copies) {
        this.block(b.x, y, b.w, h, b.r, c, r0, r1);
        continue;
      }
      this.block(b.x, y, b.w, h, b.r, c, r0, plain0 + 1);
      this.block(b.x, y, b.w, h, b.r, c, plain1, r1);
    }
    if (!copies) return;
    const [c0] = this.within(xs[0]!.x, 0, 0, 0);
    const last = xs[xs.length - 1]!;
    const [, c1] = this.within(0, last.x + last.w, 0, 0);
    const from = (plain0 - this.top) * this.width;
    for (let py = plain0 + 1; py < plain1; py++) {
      this.words.copyWithin((py - this.top) * this.width + c0, from + c0, from + c1);
    }
  }

  /** Rows rowFrom..rowTo of one block. */
  private block(
    x: number,
    y: number,
    w: number,
    h: number,
    r: number,
    c: Colour,
    rowFrom: number,
    rowTo: number,
  ): void {
    const [c0, c1, b0, b1] = this.within(x, x + w, y, y + h);
    const [r0, r1] = [Math.max(b0, rowFrom), Math.min(b1, rowTo)];
    // Columns wholly inside the block, and of them those clear of the corners.
    const in0 = Math.max(c0, Math.ceil(x));
    const in1 = Math.min(c1, Math.floor(x + w));
    const clear0 = Math.max(in0, Math.ceil(x + r));
    const clear1 = Math.min(in1, Math.floor(x + w - r));
    for (let py = r0; py < r1; py++) {
      const sy = cover(py, y, y + h);
      const rowEdge = py < y + r || py + 1 > y + h - r;
      const base = (py - this.top) * this.width;
      const s0 = rowEdge ? clear0 : in0;
      const s1 = rowEdge ? clear1 : in1;
      if (s1 > s0) this.words.fill(sy >= 1 ? c.word : pack(c.rgb, sy), base + s0, base + s1);
      for (let px = c0; px < c1; px++) {
        if (px === s0 && s1 > s0) px = s1;
        if (px >= c1) break;
        let a = sy * share(px, x, x + w);
        if (rowEdge && (px < x + r || px + 1 > x + w - r)) {
          const cx = px < x + r ? x + r : x + w - r;
          a = Math.min(a, cornerCover(px, py, cx, py < y + r ? y + r : y + h - r, r));
        }
        this.words[base + px] = a >= 1 ? c.word : pack(c.rgb, a);
      }
    }
    this.touch(c0, c1 - 1);
  }

  /** A rectangle of a colour (device pixels of the scene) over what the band holds, edges shaded. */
  rect(x: number, y: number, w: number, h: number, c: Colour): void {
    const [c0, c1, r0, r1] = this.within(x, x + w, y, y + h);
    for (let py = r0; py < r1; py++) {
      const sy = share(py, y, y + h);
      for (let px = c0; px < c1; px++) {
        const i = (py - this.top) * this.width + px;
        this.words[i] = over(pack(c.rgb, c.alpha * sy * share(px, x, x + w)), this.words[i]!);
      }
    }
    this.touch(c0, c1 - 1);
  }

  /**
   * Columns sx..sx + cols of a picture (its ImageData words, `pw` wide, `ph` high) over the band
   * with their left at device column dx and their top at device row dy of the scene.
   */
  picture(src: Uint32Array, pw: number, ph: number, sx: number, cols: number, dx: number, dy: number): void {
    const [c0, c1, r0, r1] = this.within(dx, dx + cols, dy, dy + ph);
    const opaque = isOpaque(src);
    for (let py = r0; py < r1; py++) {
      const from = (py - dy) * pw + sx - dx;
      const to = (py - this.top) * this.width;
      if (opaque) {
        this.words.set(src.subarray(from + c0, from + c1), to + c0);
        continue;
      }
      for (let px = c0; px < c1; px++) {
        const word = src[from + px]!;
        this.words[to + px] = word >>> 24 === 255 ? word : over(word, this.words[to + px]!);
      }
    }
    this.touch(c0, c1 - 1);
  }

  /**
   * Puts the columns written since begin on the band's canvas; null when there are none. `key`
   * describes everything they were worked out from.
   */
  finish(key: string): CanvasImageSource | null {
    if (this.right < this.left || !this.image) return null;
    const { width, height } = this.image;
    const left = Math.min(this.left, this.shown[0]);
    const right = Math.min(width - 1, Math.max(this.right, this.shown[1]));
    if (!this.canvas || this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas =
        typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(width, height) : document.createElement('canvas');
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const ctx = this.canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
    if (!ctx) return null;
    ctx.putImageData(this.image, 0, 0, left, 0, right - left + 1, height);
    this.shown = [this.left, this.right];
    this.key = key;
    return this.canvas;
  }
}

/** RGBA bytes in memory order (little-endian words), alpha `a` of 1. */
function pack(rgb: readonly number[], a: number): number {
  return ((Math.round(a * 255) << 24) | (rgb[2]! << 16) | (rgb[1]! << 8) | rgb[0]!) >>> 0;
}

const opaquePictures = new WeakMap<Uint32Array, boolean>();

/** Whether every pixel of a picture is opaque, worked out once per picture. */
function isOpaque(words: Uint32Array): boolean {
  let known = opaquePictures.get(words);
  if (known === undefined) {
    known = words.every((w) => w >>> 24 === 255);
    opaquePictures.set(words, known);
  }
  return known;
}

/** Pixel `top` over pixel `under`, both words of ImageData. */
function over(top: number, under: number): number {
  const at = (top >>> 24) / 255;
  if (at >= 1) return top;
  const au = (under >>> 24) / 255;
  if (au <= 0) return top;
  const wu = au * (1 - at);
  const a = at + wu;
  return word(
    (((top >>> 16) & 255) * at + ((under >>> 16) & 255) * wu) / a,
    (((top >>> 8) & 255) * at + ((under >>> 8) & 255) * wu) / a,
    ((top & 255) * at + (under & 255) * wu) / a,
    a,
  );
}

/** `top` over `under`, each with its coverage, as one unpremultiplied pixel. */
function blend(under: readonly number[], cu: number, top: readonly number[], ct: number): number {
  const wu = cu * (1 - ct);
  const a = ct + wu;
  return word(
    (top[2]! * ct + under[2]! * wu) / a,
    (top[1]! * ct + under[1]! * wu) / a,
    (top[0]! * ct + under[0]! * wu) / a,
    a,
  );
}

/** An ImageData word from its channels, blue, green and red of 0–255 and alpha of 1. */
function word(b: number, g: number, r: number, a: number): number {
  return ((Math.round(a * 255) << 24) | (Math.round(b) << 16) | (Math.round(g) << 8) | Math.round(r)) >>> 0;
}
