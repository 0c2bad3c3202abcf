// Typing in a cue changes one cue's text and nothing else the timeline shows. The scene is then
// the last one with that cue's block drawn again, which costs a fraction of a whole scene at
// thousands of cues. The draft is edited in place, so what the last scene showed is kept here.
import type { Cue } from '../model';
import { LABEL } from './style';
import { clipRowKey, objectId, redrawCueBand } from './draw';
import type { Ctx, Frame } from './draw';
import { headerWidth, itemBlock } from './geometry';
import type { Rect, Row } from './geometry';

/** More edited cues than this in one frame draw the whole scene (a paste, an undo). */
const MAX_EDITS = 4;

/**
 * Everything a scene shows but the cues' texts, as one string: the view, the rows, the text
 * clips, the tracks' switches, the clip rows (their clips, materials, waveforms and pictures)
 * and the cover.
 */
function restKey(f: Frame, view: string): string {
  const d = f.draft;
  const parts = [view, JSON.stringify([f.rows, d.texts, d.trackHide, d.trackLock, d.trackMute, d.trackSolo])];
  parts.push(String(objectId(f.cover as object)));
  for (const row of f.rows) if (row.kind === 'audio' || row.kind === 'visual') parts.push(clipRowKey(f, row));
  return parts.join('\n');
}

export class CueTextEdits {
  private rest = '';
  /** The cues of the last scene, kept apart from the draft, which is edited in place. */
  private ids: string[] = [];
  private starts = new Float64Array(0);
  private ends = new Float64Array(0);
  private texts: string[] = [];

  /**
   * The cues whose text alone changed since the last call, or null when anything else did (or
   * too many cues did). Each call remembers the scene for the next.
   */
  diff(f: Frame, view: string): Cue[] | null {
    const rest = restKey(f, view);
    const cues = f.draft.cues;
    const known = this.rest === rest && this.ids.length === cues.length;
    this.rest = rest;
    if (!known) {
      this.resize(cues.length);
      this.record(cues, 0);
      return null;
    }
    const edited: Cue[] = [];
    const { ids, starts, ends, texts } = this;
    for (let i = 0; i < cues.length; i++) {
      const cue = cues[i]!;
      if (cue.id !== ids[i] || cue.start !== starts[i] || cue.end !== ends[i]) return this.record(cues, i);
      if (cue.text !== texts[i]) {
        texts[i] = cue.text;
        if (edited.push(cue) > MAX_EDITS) return this.record(cues, i);
      }
    }
    return edited;
  }

  /** Records the cues from `from` on (those before it are recorded already); answers null. */
  private record(cues: readonly Cue[], from: number): null {
    const { ids, starts, ends, texts } = this;
    for (let i = from; i < cues.length; i++) {
      const cue = cues[i]!;
      ids[i] = cue.id;
      starts[i] = cue.start;
      ends[i] = cue.end;
      texts[i] = cue.text;
    }
    return null;
  }

  /** The next call answers null; the arrays are kept for it to fill again. */
  forget(): void {
    this.rest = '';
  }

  /**
   * Arrays of the draft's number of cues, made anew only when that number changes, and filled
   * from the start: growing an emptied array by its length leaves holes, and every later write
   * to it is slower.
   */
  private resize(n: number): void {
    if (this.ids.length === n) return;
    this.ids = new Array<string>(n).fill('');
    this.texts = new Array<string>(n).fill('');
    this.starts = new Float64Array(n);
    this.ends = new Float64Array(n);
  }
}

/**
 * The band of device pixels that a cue's block can change, or null when it shows no text (it is
 * out of view or too narrow for a label). `false` when the band cannot be drawn on its own: it
 * would reach the heads or another row's blocks (lanes are drawn again with it).
 */
export function cueBand(f: Frame, row: Row, cue: Cue): Rect | null | false {
  const b = itemBlock(f.vp, row, cue.start, cue.end);
  const selected = f.selection?.kind === 'cue' && f.selection.id === cue.id;
  if (!b || b.w <= 0 || (b.w <= LABEL.minBlock && !selected)) return null;
  const { dpr } = f;
  const x0 = Math.floor(b.x * dpr) - 1;
  const x1 = Math.ceil((b.x + b.w) * dpr) + 1;
  const y0 = Math.floor(b.y * dpr);
  const y1 = Math.ceil((b.y + b.h) * dpr);
  if (x0 < Math.ceil(headerWidth(f.vp) * dpr) + 1) return false;
  const apart = (r: Row) => r === row || Math.ceil((r.y + r.h) * dpr) <= y0 || Math.floor(r.y * dpr) >= y1;
  if (!f.rows.every(apart)) return false;
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** The bands to draw again for the edited cues, or null when one cannot be drawn on its own. */
export function cueBands(f: Frame, cues: readonly Cue[]): { row: Row; bands: Rect[] } | null {
  const row = f.rows.find((r) => r.kind === 'cue');
  if (!row || f.vp.tablet) return cues.length === 0 ? { row: f.rows[0]!, bands: [] } : null;
  const bands: Rect[] = [];
  for (const cue of cues) {
    const band = cueBand(f, row, cue);
    if (band === false) return null;
    if (band) bands.push(band);
  }
  return { row, bands };
}

export function redrawBands(ctx: Ctx, f: Frame, { row, bands }: { row: Row; bands: Rect[] }): void {
  for (const band of bands) redrawCueBand(ctx, f, row, band);
}
