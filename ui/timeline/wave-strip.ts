// The waves of one audio row as pixels worked out here: each clip's columns are written into a
// reused buffer, put on a small canvas once a scene and copied from it clip by clip. Filled as
// paths, the thousands of one-pixel columns cost the canvas far more than writing their pixels.

export interface Colour {
  rgb: readonly number[];
  /** The opaque pixel as a word of ImageData. */
  word: number;
}

/** An opaque colour from '#rgb' or '#rrggbb'. */
export function colourOf(hex: string): Colour {
  const h = hex.length === 4 ? [...hex.slice(1)].map((c) => c + c).join('') : hex.slice(1);
  const rgb = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  return { rgb, word: pack(rgb, 1) };
}

/**
 * How much of pixel row y [from, to) covers, as the canvas measures it for a filled path: by the
 * centres of four sub-rows. The exact share would make the tops of the columns differ by up to a
 * quarter of a shade from what the canvas draws.
 */
function cover(y: number, from: number, to: number): number {
  let n = 0;
  for (let k = 0.125; k < 1; k += 0.25) if (y + k >= from && y + k < to) n++;
  return n / 4;
}

/**
 * A band of device pixels, as wide as the scene, holding columns as a filled path would draw
 * them: opaque inside, the pixel a column's top crosses covered by the part of it inside.
 */
export class WaveStrip {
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
      let word: number;
      if (y >= inside && y < below && (y >= tipCut || y < tipEnd)) word = y < tipEnd ? opaquePeak : opaqueFill;
      else {
        const cw = cover(y, from, to);
        const ct = peak ? cover(y, from, tip) : 0;
        if (ct >= 1) word = opaquePeak;
        else if (ct <= 0) word = pack(fill.rgb, cw);
        else word = blend(fill.rgb, cw, peak!.rgb, ct);
      }
      words[(y - top) * width + x] = word;
    }
    if (x < this.left) this.left = x;
    if (x > this.right) this.right = x;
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

/** `top` over `under`, each with its coverage, as one unpremultiplied pixel. */
function blend(under: readonly number[], cu: number, top: readonly number[], ct: number): number {
  const a = ct + cu * (1 - ct);
  const mix = (i: number) => Math.round((top[i]! * ct + under[i]! * cu * (1 - ct)) / a);
  return ((Math.round(a * 255) << 24) | (mix(2) << 16) | (mix(1) << 8) | mix(0)) >>> 0;
}
