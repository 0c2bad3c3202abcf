// One frame of the timeline: a thin loop over the layout of geometry.ts, hit-test.ts and
// peaks.ts. Everything is drawn in CSS pixels on a context scaled to the device pixel ratio.
import { clipEnd, formatClock, isTrackSilenced } from '../model';
import type { AudioClip, Cue, Draft, Material, TextClip, VisualClip } from '../model';
import { VOLUME_LINE_PX } from '../editor/timeline-ops';
import { findItem, isLocked, itemSpan } from '../editor/tracks';
import type { Selection, TrackKind } from '../editor/tracks';
import { COLORS, FONT, LABEL, TABLET_CUE_FONT } from './style';
import {
  HEAD_BUTTONS_W,
  RULER_H,
  SCROLLBAR_H,
  headerWidth,
  itemBlock,
  rulerTicks,
  scrollbar,
  timeAtX,
  xOfTime,
} from './geometry';
import type { Lanes, Rect, Row, Viewport } from './geometry';
import { COVER_BOX, SWITCH_X, TRACK_SWITCHES, hasVolumeLine, switchOn } from './hit-test';
import { TABLET_HANDLE_W } from './gestures';
import { hiddenCanvas } from './surface';
import { waveColumns, waveHeight } from './peaks';
import { PixelStrip, colourOf } from './pixel-strip';
import type { Pyramid } from './peaks';

export type Ctx = CanvasRenderingContext2D;

export interface Frame {
  vp: Viewport;
  dpr: number;
  rows: readonly Row[];
  lanes: Lanes;
  draft: Draft;
  duration: number;
  selection: Selection | null;
  playhead: number;
  guide: number | null;
  /** The pyramid of a material's waveform, or null while it is not (yet) there. */
  wave(materialId: string): Pyramid | null;
  /** A picture material's image once it has loaded. */
  picture(material: Material): CanvasImageSource | null;
  cover: CanvasImageSource | null;
  /** Keeps the clip rows drawn, for frames where only other parts changed (layers.ts). */
  clipRows?: ClipRowCache;
  /** The rows' keys (clipRowKey) once worked out for this frame: a scene asks twice. */
  rowKeys?: Map<Row, string>;
}

export interface ClipRowCache {
  /** Draws the row with `draw`, or copies it from the last scene when that had the same key. */
  paint(ctx: Ctx, f: Frame, row: Row, key: string, draw: (ctx: Ctx) => void): void;
}

export const MISSING_MATERIAL = '（素材丢失）';
export const EMPTY_CUE = '（空）';
export const MUTED_LABEL = '静音';
export const COVER_WORD = '封面';
const HIDDEN_ALPHA = 0.4;
const WAVE_TOP = 18;
const PEAK_SHARE = 0.13;
const FILM_TOP = 18;
const FILM_SPARE = 34;
const FILM_MIN = 8;

export function drawFrame(ctx: Ctx, f: Frame): void {
  drawScene(ctx, f);
  drawOverlay(ctx, f);
}

/** Everything but what moves on its own during playback and scrubs: lanes, blocks, heads. */
export function drawScene(ctx: Ctx, f: Frame): void {
  const { vp } = f;
  ctx.setTransform(f.dpr, 0, 0, f.dpr, 0, 0);
  ctx.fillStyle = COLORS.background;
  ctx.fillRect(0, 0, vp.width, vp.height);
  ctx.font = FONT;
  ctx.textBaseline = 'middle';
  drawRuler(ctx, f);
  drawLanes(ctx, f);
  for (const row of f.rows) {
    // Tablets draw handles over the rows after them: their rows are always drawn.
    if (f.clipRows && !vp.tablet && (row.kind === 'audio' || row.kind === 'visual')) {
      f.clipRows.paint(ctx, f, row, clipRowKey(f, row), (c) => drawRow(c, f, row));
    } else drawRow(ctx, f, row);
  }
  if (vp.tablet) drawHandles(ctx, f);
  else drawHeads(ctx, f);
}

/** The playhead, the snap guide and the scrollbar, drawn over the scene. */
export function drawOverlay(ctx: Ctx, f: Frame): void {
  ctx.setTransform(f.dpr, 0, 0, f.dpr, 0, 0);
  drawPlayhead(ctx, f);
  drawGuide(ctx, f);
  drawScrollbar(ctx, f);
}

function drawRuler(ctx: Ctx, f: Frame): void {
  const px = 1 / f.dpr;
  for (const tick of rulerTicks(f.vp, f.dpr)) {
    ctx.fillStyle = tick.major ? COLORS.majorTick : COLORS.minorTick;
    ctx.fillRect(tick.x, 4, px, tick.major ? 10 : 5.5);
    if (tick.label) {
      ctx.fillStyle = COLORS.rulerLabel;
      ctx.fillText(tick.label, tick.x + 4.5, 9.5);
    }
  }
}

function lanesLeft(f: Frame): number {
  return f.vp.tablet ? Math.max(0, xOfTime(f.vp, 0)) : headerWidth(f.vp);
}

function drawLanes(ctx: Ctx, f: Frame): void {
  const left = lanesLeft(f);
  ctx.fillStyle = COLORS.lane;
  for (const row of f.rows) ctx.fillRect(left, row.y - 1, f.vp.width - left, row.h + 2);
}

const objectIds = new WeakMap<object, number>();
let lastObjectId = 0;

/** A number for an object (a loaded waveform or picture), so a key changes when it does. */
export function objectId(o: object | null): number {
  if (!o) return 0;
  let id = objectIds.get(o);
  if (id === undefined) objectIds.set(o, (id = ++lastObjectId));
  return id;
}

/**
 * Everything an audio or visual row shows, as one string: when it equals the last frame's, the
 * row is the same picture. A typed cue or a moved playhead leaves it as it was. Zoomed out, a row
 * shows hundreds of clips of a few materials: each material is described once.
 */
export function clipRowKey(f: Frame, row: Row): string {
  const known = f.rowKeys?.get(row);
  if (known !== undefined) return known;
  const kind = row.kind as 'audio' | 'visual';
  const { vp, draft } = f;
  const [t0, t1] = visibleTimes(vp);
  const parts: unknown[] = [vp.width, vp.height, vp.pxPerSec, vp.scroll, vp.tablet, f.dpr, row.y, row.h];
  parts.push(rowHidden(draft, kind), isLocked(draft, kind), isTrackSilenced(draft, kind));
  if (f.selection?.kind === kind) parts.push(f.selection.id);
  const materials = new Map<string, string>();
  for (const clip of kind === 'audio' ? draft.audio : draft.visual) {
    if (clipEnd(clip) < t0 || clip.start > t1) continue;
    parts.push(clip.id, clip.start, clip.in, clip.duration, clip.volume, clip.muted);
    let m = materials.get(clip.materialId);
    if (m === undefined) materials.set(clip.materialId, (m = materialKey(f, kind, clip.materialId)));
    parts.push(m);
  }
  const key = parts.join('|');
  f.rowKeys?.set(row, key);
  return key;
}

/** What a row shows of a material: its kind and name, and its waveform or picture once loaded. */
function materialKey(f: Frame, kind: 'audio' | 'visual', id: string): string {
  const m = f.draft.materials.find((x) => x.id === id);
  if (!m) return '';
  const parts: unknown[] = [m.id, m.kind, m.name, m.kind === 'video' && m.hasAudio === true];
  if (kind === 'audio') parts.push(objectId(f.wave(m.id)));
  if (m.kind === 'image') {
    const img = f.picture(m);
    parts.push(objectId(img as object | null), img ? Object.values(imageSize(img)).join('x') : '');
  }
  return parts.join('|');
}

function rowHidden(draft: Draft, kind: TrackKind): boolean {
  return kind !== 'audio' && (draft.trackHide as unknown as Record<string, boolean>)[kind] === true;
}

/** `within`: for the cue row, the span of x outside which labelled blocks are not drawn. */
function drawRow(ctx: Ctx, f: Frame, row: Row, within?: Rect): void {
  ctx.save();
  if (rowHidden(f.draft, row.kind)) ctx.globalAlpha = HIDDEN_ALPHA;
  if (row.kind === 'text') drawTexts(ctx, f, row);
  else if (row.kind === 'cue') drawCues(ctx, f, row, within);
  else drawClips(ctx, f, row, row.kind === 'audio' ? f.draft.audio : f.draft.visual);
  ctx.restore();
  if (isLocked(f.draft, row.kind)) drawLockVeil(ctx, f, row);
}

const isSelected = (f: Frame, kind: TrackKind, id: string): boolean =>
  !f.vp.tablet && f.selection?.kind === kind && f.selection.id === id;

const blockRadius = (b: Rect): number => Math.max(0, Math.min(3, b.w / 2, b.h / 2));

/**
 * Fills a block and, when its content may spill over (labels, picture tiles), clips drawing to
 * it; the caller restores. Clipping costs more than the block itself when thousands are shown.
 */
function openBlock(ctx: Ctx, b: Rect, color: string, radius = blockRadius(b), clip = true): void {
  ctx.save();
  fillBlock(ctx, b, color, radius);
  if (clip) ctx.clip();
}

function fillBlock(ctx: Ctx, b: Rect, color: string, radius = blockRadius(b)): void {
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.roundRect(b.x, b.y, b.w, b.h, Math.max(0, radius));
  ctx.fill();
}

function closeBlock(ctx: Ctx, b: Rect, selected: boolean): void {
  ctx.restore();
  if (selected) strokeSelection(ctx, b);
}

function strokeSelection(ctx: Ctx, b: Rect): void {
  ctx.strokeStyle = COLORS.selection;
  ctx.lineWidth = 2;
  ctx.strokeRect(b.x + 1, b.y + 1, b.w - 2, b.h - 2);
}

function drawTexts(ctx: Ctx, f: Frame, row: Row): void {
  const [t0, t1] = visibleTimes(f.vp);
  for (const clip of f.draft.texts as TextClip[]) {
    if (f.lanes.byId.get(clip.id) !== row.lane || clipEnd(clip) < t0 || clip.start > t1) continue;
    const b = itemBlock(f.vp, row, clip.start, clipEnd(clip));
    if (!b || b.w <= 0) continue;
    openBlock(ctx, b, COLORS.textBlock);
    if (b.w > LABEL.minBlock) drawLabels(ctx, b, [clip.text], true);
    closeBlock(ctx, b, isSelected(f, 'text', clip.id));
  }
}

function visibleTimes(vp: Viewport): [number, number] {
  return [vp.scroll, vp.scroll + (vp.width - headerWidth(vp)) / vp.pxPerSec];
}

/** The first cue ending at or after t, by bisection over the sorted cues. */
export function firstCueEndingAfter(cues: readonly Cue[], t: number): number {
  let lo = 0;
  let hi = cues.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (cues[mid]!.end < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Unlabelled cue blocks gathered into one path. Zoomed out, neighbours closer than half a pixel
 * are one run: the gap between them could not be seen, and a few hundred runs fill far quicker
 * than thousands of sub-pixel shapes. A run keeps the smallest corner of its blocks, so a block
 * standing alone is drawn exactly as before.
 */
export class PlainBlocks<P extends Pick<Path2D, 'roundRect'>> {
  constructor(readonly path: P) {}

  private run: { x: number; y: number; right: number; h: number; radius: number } | null = null;

  add(b: Rect): void {
    const r = this.run;
    if (r && b.y === r.y && b.h === r.h && b.x <= r.right + 0.5) {
      r.right = Math.max(r.right, b.x + b.w);
      r.radius = Math.min(r.radius, blockRadius(b));
      return;
    }
    this.flush();
    this.run = { x: b.x, y: b.y, right: b.x + b.w, h: b.h, radius: blockRadius(b) };
  }

  flush(): void {
    const r = this.run;
    if (r) this.path.roundRect(r.x, r.y, r.right - r.x, r.h, r.radius);
    this.run = null;
  }
}

/**
 * Redraws, within a band of device pixels of the cue row, what a whole scene draws there: the
 * background, the lanes and the cue blocks (labelled ones only where they reach the band; the
 * plain ones are gathered as in a whole scene, so that their runs come out the same). The caller
 * makes sure that nothing else reaches the band: no other row, no heads.
 */
export function redrawCueBand(ctx: Ctx, f: Frame, row: Row, band: Rect): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.beginPath();
  ctx.rect(band.x, band.y, band.w, band.h);
  ctx.clip();
  ctx.setTransform(f.dpr, 0, 0, f.dpr, 0, 0);
  ctx.fillStyle = COLORS.background;
  ctx.fillRect(0, 0, f.vp.width, f.vp.height);
  ctx.font = FONT;
  ctx.textBaseline = 'middle';
  drawRuler(ctx, f);
  drawLanes(ctx, f);
  const within = { x: band.x / f.dpr - 1, y: 0, w: band.w / f.dpr + 2, h: 0 };
  drawRow(ctx, f, row, within);
  ctx.restore();
}

function drawCues(ctx: Ctx, f: Frame, row: Row, within?: Rect): void {
  const cues = f.draft.cues;
  const [t0, t1] = visibleTimes(f.vp);
  // Zoomed out, thousands of cues are a few pixels wide and carry no label: they are filled
  // together as one path instead of one clipped block each.
  const plain = new PlainBlocks(new Path2D());
  const glyphs: [number, number][] = [];
  for (let i = firstCueEndingAfter(cues, t0); i < cues.length; i++) {
    const cue = cues[i]!;
    if (cue.start > t1) break;
    // A cue under a pixel wide leaves no block (itemBlock keeps a pixel's gap): zoomed out, that is
    // most of thousands, and they are passed over without making one.
    if ((cue.end - cue.start) * f.vp.pxPerSec < 1 - 1e-6) continue;
    const b = itemBlock(f.vp, row, cue.start, cue.end);
    if (!b || b.w <= 0) continue;
    if (f.vp.tablet) drawTabletCue(ctx, b, cue);
    else if (b.w <= LABEL.minBlock && !isSelected(f, 'cue', cue.id)) plain.add(b);
    else if (within && (b.x > within.x + within.w || b.x + b.w < within.x)) continue;
    else {
      openBlock(ctx, b, COLORS.textBlock);
      if (b.w > LABEL.minBlock) glyphs.push(drawCueLabel(ctx, b, cue.text || EMPTY_CUE));
      closeBlock(ctx, b, isSelected(f, 'cue', cue.id));
    }
  }
  plain.flush();
  ctx.fillStyle = COLORS.textBlock;
  ctx.fill(plain.path);
  drawCueGlyphs(ctx, glyphs);
}

function drawTabletCue(ctx: Ctx, b: Rect, cue: Cue): void {
  openBlock(ctx, b, COLORS.tabletCue, Math.min(4, b.w / 2, b.h / 2));
  if (b.w > 20) {
    ctx.font = TABLET_CUE_FONT;
    ctx.fillStyle = '#ffffff';
    ctx.textBaseline = 'top';
    ctx.fillText(cue.text || EMPTY_CUE, b.x + 12, b.y + 17);
    ctx.font = FONT;
    ctx.textBaseline = 'middle';
  }
  ctx.restore();
}

function labelTop(b: Rect, centred: boolean): number {
  return centred ? b.y + (b.h - LABEL.h) / 2 : b.y + 2;
}

function labelBox(ctx: Ctx, x: number, top: number, w: number): void {
  ctx.fillStyle = COLORS.labelBg;
  ctx.beginPath();
  ctx.roundRect(x, top, w, LABEL.h, 3);
  ctx.fill();
}

/**
 * Label widths in FONT, per canvas (faces may differ between canvases): zoomed in, the same labels
 * are measured frame after frame. A face that loads can change them: they are forgotten then,
 * before the view draws again (this listener comes first, with the module).
 */
let labelWidths = new WeakMap<object, Map<string, number>>();
const MAX_LABEL_WIDTHS = 4096;
if (typeof document !== 'undefined') {
  document.fonts?.addEventListener('loadingdone', () => {
    labelWidths = new WeakMap();
    keptHeads = null;
  });
}

function labelWidth(ctx: Ctx, text: string): number {
  let known = labelWidths.get(ctx.canvas);
  if (!known) labelWidths.set(ctx.canvas, (known = new Map()));
  let w = known.get(text);
  if (w === undefined) {
    if (known.size >= MAX_LABEL_WIDTHS) known.clear();
    known.set(text, (w = ctx.measureText(text).width));
  }
  return w;
}

/** Labels in a row from the block's left; those starting past its right edge are dropped. */
function drawLabels(ctx: Ctx, b: Rect, texts: readonly string[], centred: boolean, startX = b.x + 4): void {
  const top = labelTop(b, centred);
  let x = startX;
  for (const text of texts) {
    if (x >= b.x + b.w) break;
    const w = labelWidth(ctx, text) + 5;
    labelBox(ctx, x, top, w);
    ctx.fillStyle = COLORS.label;
    ctx.fillText(text, x + 2.5, top + LABEL.h / 2);
    x += w + LABEL.gap;
  }
}

/**
 * A subtitle glyph (a bold "A" over three short lines) on its own label, then the text. The "A"
 * is left for drawCueGlyphs; answers where its label is.
 */
function drawCueLabel(ctx: Ctx, b: Rect, text: string): [number, number] {
  const top = labelTop(b, true);
  const x = b.x + 4;
  labelBox(ctx, x, top, LABEL.h);
  ctx.fillStyle = COLORS.label;
  ctx.fillRect(x + 7.5, top + 3, 4.5, 1);
  ctx.fillRect(x + 7.5, top + 6, 4.5, 1);
  ctx.fillRect(x + 2, top + 10, 10, 1);
  drawLabels(ctx, b, [text], true, x + LABEL.h + LABEL.gap);
  return [x, top];
}

const GLYPH_FONT = `bold 8px ${FONT.slice(FONT.indexOf(' ') + 1)}`;

/**
 * The "A" of each cue label at (x, top), all in one face: WebKit resolves a face anew each time
 * the font changes, and two changes a cue cost more than the rest of the row. Nothing drawn after
 * a label reaches its "A", which lies well inside its block.
 */
function drawCueGlyphs(ctx: Ctx, glyphs: readonly [number, number][]): void {
  if (!glyphs.length) return;
  ctx.fillStyle = COLORS.label;
  ctx.font = GLYPH_FONT;
  for (const [x, top] of glyphs) ctx.fillText('A', x + 1.5, top + 5);
  ctx.font = FONT;
}

function clipLabels(clip: AudioClip, material: Material | undefined): string[] {
  const labels = [material ? material.name : MISSING_MATERIAL, formatClock(clip.duration)];
  if (clip.muted) labels.push(MUTED_LABEL);
  else if (clip.volume !== 1) labels.push(`${Math.round(clip.volume * 100)}%`);
  return labels;
}

interface ClipBlock {
  clip: AudioClip | VisualClip;
  b: Rect;
  material: Material | undefined;
}

function drawClips(ctx: Ctx, f: Frame, row: Row, clips: readonly (AudioClip | VisualClip)[]): void {
  const [t0, t1] = visibleTimes(f.vp);
  const kind = row.kind as 'visual' | 'audio';
  const color = kind === 'audio' ? COLORS.audioBlock : COLORS.visualBlock;
  const shown: ClipBlock[] = [];
  for (const clip of clips) {
    if (clipEnd(clip) < t0 || clip.start > t1) continue;
    const b = itemBlock(f.vp, row, clip.start, clipEnd(clip));
    if (b && b.w > 0) shown.push({ clip, b, material: f.draft.materials.find((m) => m.id === clip.materialId) });
  }
  // Zoomed out, a row is hundreds of blocks too narrow for a label. When no two blocks share a
  // device pixel, the order they are drawn in cannot show: those are written into the row's strip
  // with what they show and copied in one piece per run of them. A hidden row draws each part
  // see-through over the last, which the strip's single copy would not.
  const band = clipBand(ctx, f, row, shown, apart(shown, f.dpr) && !rowHidden(f.draft, kind));
  const together = band?.together === true;
  if (together) copyRuns(ctx, f, band, shown);
  for (const { clip, b, material } of shown) {
    const labelled = !plain(b);
    if (together && !labelled) {
      if (material?.kind === 'image' && !band.films.has(clip)) drawFilmstrip(ctx, f, b, clip, material);
      if (isSelected(f, kind, clip.id)) strokeSelection(ctx, b);
      continue;
    }
    // Only labels spill over a block. The blocks too narrow for one are drawn without the
    // clipping region and the saved state that a label needs.
    if (labelled) openBlock(ctx, b, color);
    else fillBlock(ctx, b, color);
    if (band?.waves && kind === 'audio' && material) copyStrip(ctx, f, band, b);
    if (band?.films.has(clip)) copyStrip(ctx, f, band, b, true);
    else if (material?.kind === 'image') drawFilmstrip(ctx, f, b, clip, material);
    if (hasVolumeLine(kind, material)) {
      ctx.fillStyle = COLORS.volumeLine;
      ctx.fillRect(b.x, volumeY(row, clip), b.w, 1);
    }
    if (labelled) {
      drawLabels(ctx, b, clipLabels(clip, material), false);
      ctx.restore();
    }
    if (isSelected(f, kind, clip.id)) strokeSelection(ctx, b);
  }
}

const volumeY = (row: Row, clip: AudioClip): number => row.y + row.h - VOLUME_LINE_PX * clip.volume;

/** Blocks from left to right, no two reaching into the same device pixel column. */
function apart(shown: readonly ClipBlock[], dpr: number): boolean {
  for (let i = 1; i < shown.length; i++) {
    const [a, b] = [shown[i - 1]!.b, shown[i]!.b];
    if (Math.floor(b.x * dpr) < Math.ceil((a.x + a.w) * dpr)) return false;
  }
  return true;
}

const plain = (b: Rect): boolean => b.w <= LABEL.minBlock;

/** Each run of neighbouring unlabelled blocks, copied from the strip in one piece. */
function copyRuns(ctx: Ctx, f: Frame, band: Band, shown: readonly ClipBlock[]): void {
  let first: Rect | undefined;
  let last: Rect | undefined;
  const copy = () => {
    if (first && last) copyStrip(ctx, f, band, { ...first, w: last.x + last.w - first.x }, true);
    first = last = undefined;
  };
  for (const { b } of shown) {
    if (!plain(b)) copy();
    else [first, last] = [first ?? b, b];
  }
  copy();
}

/** The device columns of a block that its wave fills: those wholly inside it. */
function waveColumnsOf(f: Frame, b: Rect): [number, number] {
  const first = Math.ceil(b.x * f.dpr);
  return [first, Math.floor((b.x + b.w) * f.dpr) - first];
}

/**
 * The column values per pyramid and clip, for the geometry they were worked out for. While only
 * the playhead, the selection or another track changes, a redraw uses them again instead of
 * reading thousands of columns from the pyramid.
 */
const waveValues = new WeakMap<Pyramid, Map<string, { key: string; values: Float32Array }>>();

function columnValues(f: Frame, pyr: Pyramid, clip: AudioClip, first: number, cols: number): Float32Array {
  // Column c covers the clip from (offset + c / (pxPerSec · dpr)) seconds on.
  const offset = timeAtX(f.vp, first / f.dpr) - clip.start + clip.in;
  const key = `${offset}|${f.vp.pxPerSec}|${f.dpr}|${first}|${cols}`;
  let known = waveValues.get(pyr);
  if (!known) waveValues.set(pyr, (known = new Map()));
  const last = known.get(clip.id);
  if (last?.key === key) return last.values;
  const values = waveColumns(pyr, clip, f.vp, f.dpr, first, cols);
  known.set(clip.id, { key, values });
  return values;
}

const PIXELS = {
  wave: colourOf(COLORS.wave),
  silent: colourOf(COLORS.waveSilent),
  peak: colourOf(COLORS.peak),
  audio: colourOf(COLORS.audioBlock),
  visual: colourOf(COLORS.visualBlock),
  volume: colourOf(COLORS.volumeLine),
};
const strips = { audio: new PixelStrip(), visual: new PixelStrip() };

interface Band {
  strip: PixelStrip;
  source: CanvasImageSource;
  /** Whether the waves are there, and the unlabelled blocks; the clips whose tiles are. */
  waves: boolean;
  together: boolean;
  films: Set<AudioClip>;
}

/** One step of writing the strip, kept until the whole row is described. */
type Write = (strip: PixelStrip) => void;

/**
 * The row's strip: the waves of all its clips and, when `together`, the unlabelled blocks with
 * their waves, pictures and volume lines. Each wave is a column per device pixel rising from the
 * block's bottom by its value, with orange tips where it reaches into the band's top 13 %; muted
 * clips and silenced tracks are grey, without tips.
 */
function clipBand(ctx: Ctx, f: Frame, row: Row, shown: readonly ClipBlock[], together: boolean): Band | null {
  const { dpr } = f;
  const kind = row.kind as 'audio' | 'visual';
  const strip = strips[kind];
  const top = Math.floor(row.y * dpr);
  const height = Math.ceil((row.y + row.h) * dpr) - top;
  const writes: Write[] = [];
  const parts: unknown[] = [ctx.canvas.width, row.y, row.h, dpr, together];
  const films = new Set<AudioClip>();
  // The blocks go first, all together: the rest of each is drawn over its own.
  const blocks: { x: number; w: number; r: number }[] = [];
  writes.push((s) => s.blocks(blocks, row.y * dpr, row.h * dpr, PIXELS[kind]));
  for (const { clip, b, material } of shown) {
    const whole = together && plain(b);
    if (whole) {
      parts.push(`block ${b.x} ${b.w}`);
      blocks.push({ x: b.x * dpr, w: b.w * dpr, r: blockRadius(b) * dpr });
    }
    if (kind === 'audio' && material) writeWave(f, clip as AudioClip, b, writes, parts);
    // With the blocks apart, a labelled block's tiles too are copied in one piece.
    if (together && material?.kind === 'image' && writeFilm(f, b, clip, material, writes, parts)) films.add(clip);
    if (!whole) continue;
    if (hasVolumeLine(kind, material)) {
      parts.push(`volume ${clip.volume}`);
      writes.push((s) => s.rect(b.x * dpr, volumeY(row, clip) * dpr, b.w * dpr, dpr, PIXELS.volume));
    }
  }
  const key = parts.join('|');
  const waves = kind === 'audio';
  const kept = strip.kept(key);
  if (kept) return { strip, source: kept, waves, together, films };
  strip.begin(ctx.canvas.width, top, height);
  for (const write of writes) write(strip);
  const source = strip.finish(key);
  return source && { strip, source, waves, together, films };
}

function writeWave(f: Frame, clip: AudioClip, b: Rect, writes: Write[], parts: unknown[]): void {
  const { dpr } = f;
  const pyr = f.wave(clip.materialId);
  const [first, cols] = waveColumnsOf(f, b);
  if (!pyr || b.h <= WAVE_TOP || cols <= 0) return;
  const values = columnValues(f, pyr, clip, first, cols);
  const grey = isTrackSilenced(f.draft, 'audio') || clip.muted;
  // The values are worked out anew, as a new array, when what they stand for changes.
  parts.push(`wave ${objectId(values)} ${first} ${b.y} ${b.h} ${grey}`);
  writes.push((s) => {
    const band = b.h - WAVE_TOP;
    const bottom = b.y + b.h;
    const tip = (bottom - band * (1 - PEAK_SHARE)) * dpr;
    const [fill, peak] = grey ? [PIXELS.silent, null] : [PIXELS.wave, PIXELS.peak];
    for (let c = 0; c < values.length; c++) {
      s.column(first + c, (bottom - waveHeight(values[c]!, band)) * dpr, bottom * dpr, fill, peak, tip);
    }
  });
}

/** Writes the block's picture tiles; false when there are none or their pixels cannot be read. */
function writeFilm(f: Frame, b: Rect, clip: AudioClip, material: Material, writes: Write[], parts: unknown[]): boolean {
  const film = filmTiles(f, b, clip, material);
  if (!film) return false;
  const pixels = tilePixels(film.tile);
  if (!pixels) return false;
  parts.push(`film ${objectId(film.tile)} ${film.top} ${film.pieces.flat().join(' ')}`);
  writes.push((s) => {
    for (const [sx, w, dx] of film.pieces) s.picture(pixels, film.tile.width, film.tile.height, sx, w, dx, film.top);
  });
  return true;
}

/** A copy from the strip: the columns a block's wave fills, or with `whole` every column it reaches. */
function copyStrip(ctx: Ctx, f: Frame, band: Band, b: Rect, whole = false): void {
  const [first, cols] = whole
    ? [Math.floor(b.x * f.dpr), Math.ceil((b.x + b.w) * f.dpr) - Math.floor(b.x * f.dpr)]
    : waveColumnsOf(f, b);
  if (cols <= 0) return;
  const { top, height } = band.strip;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(band.source, first, 0, cols, height, first, top, cols, height);
  ctx.setTransform(f.dpr, 0, 0, f.dpr, 0, 0);
}

function imageSize(img: CanvasImageSource): { w: number; h: number } {
  const any = img as {
    naturalWidth?: number;
    naturalHeight?: number;
    width?: number | SVGAnimatedLength;
    height?: number | SVGAnimatedLength;
  };
  const w = any.naturalWidth ?? (typeof any.width === 'number' ? any.width : 0);
  const h = any.naturalHeight ?? (typeof any.height === 'number' ? any.height : 0);
  return { w, h };
}

/** A picture scaled once to the tile height, so each tile is a plain copy. */
const tileCache = new WeakMap<object, { h: number; tile: HTMLCanvasElement }>();

function scaledTile(img: CanvasImageSource, tw: number, th: number): HTMLCanvasElement {
  const h = Math.round(th);
  const cached = tileCache.get(img as object);
  if (cached && cached.h === h) return cached.tile;
  const tile = document.createElement('canvas');
  tile.width = Math.max(1, Math.round(tw));
  tile.height = Math.max(1, h);
  tile.getContext('2d')?.drawImage(img, 0, 0, tile.width, tile.height);
  tileCache.set(img as object, { h, tile });
  return tile;
}

interface Film {
  tile: HTMLCanvasElement;
  /** The device row of the tiles' top. */
  top: number;
  /** Per tile: its first column shown, the columns shown, the device column they start at. */
  pieces: [number, number, number][];
}

/**
 * Tiles laid from the clip's start, so they stay put while the view scrolls. Each is copied pixel
 * for pixel to whole device pixels: a scaled copy to a fractional place costs several times more,
 * for a shift of under half a pixel. Tiles are cut at the block's edges from the source, so the
 * block needs no clipping.
 */
function filmTiles(f: Frame, b: Rect, clip: AudioClip, material: Material): Film | null {
  const img = f.picture(material);
  const th = b.h - FILM_SPARE;
  if (!img || th < FILM_MIN) return null;
  const { w, h } = imageSize(img);
  if (!(w > 0 && h > 0)) return null;
  const d = f.dpr;
  const tw = (th * w) / h;
  const tile = scaledTile(img, (tw - 1) * d, th * d);
  const x0 = xOfTime(f.vp, clip.start);
  const firstTile = Math.max(0, Math.floor((b.x - x0) / tw));
  const left = Math.round(b.x * d);
  const right = Math.round((b.x + b.w) * d);
  const pieces: Film['pieces'] = [];
  for (let x = x0 + firstTile * tw; Math.round(x * d) < right; x += tw) {
    const tileLeft = Math.round(x * d);
    const l = Math.max(tileLeft, left);
    const r = Math.min(tileLeft + tile.width, right);
    if (r > l) pieces.push([l - tileLeft, r - l, l]);
  }
  return { tile, top: Math.round((b.y + FILM_TOP) * d), pieces };
}

function drawFilmstrip(ctx: Ctx, f: Frame, b: Rect, clip: AudioClip, material: Material): void {
  const film = filmTiles(f, b, clip, material);
  if (!film) return;
  const { tile } = film;
  const d = f.dpr;
  for (const [sx, w, dx] of film.pieces) {
    ctx.drawImage(tile, sx, 0, w, tile.height, dx / d, film.top / d, w / d, tile.height / d);
  }
}

/** A tile's pixels as ImageData words, or null for a picture the page may not read. */
const tileWords = new WeakMap<HTMLCanvasElement, Uint32Array | null>();

function tilePixels(tile: HTMLCanvasElement): Uint32Array | null {
  if (tileWords.has(tile)) return tileWords.get(tile)!;
  let words: Uint32Array | null = null;
  try {
    const data = tile.getContext('2d')?.getImageData(0, 0, tile.width, tile.height);
    words = data ? new Uint32Array(data.data.buffer) : null;
  } catch {
    words = null;
  }
  tileWords.set(tile, words);
  return words;
}

function drawLockVeil(ctx: Ctx, f: Frame, row: Row): void {
  const left = lanesLeft(f);
  ctx.save();
  ctx.fillStyle = COLORS.lockVeil;
  ctx.fillRect(left, row.y, f.vp.width - left, row.h);
  ctx.beginPath();
  ctx.rect(left, row.y, f.vp.width - left, row.h);
  ctx.clip();
  ctx.strokeStyle = COLORS.lockHatch;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = left - row.h; x < f.vp.width; x += 8) {
    ctx.moveTo(x, row.y + row.h);
    ctx.lineTo(x + row.h, row.y);
  }
  ctx.stroke();
  ctx.restore();
}

/** Half the width of everything drawn for the playhead or the guide around its x, with room. */
const OVERLAY_REACH = 7;

/**
 * Strips of CSS pixels around the playhead and the guide: all the overlay draws but the scrollbar,
 * which moves only with the view (a new scene) and fills its whole band before drawing the thumb.
 */
export function overlayRects(f: Frame): Rect[] {
  const { vp } = f;
  const strip = (t: number): Rect => ({ x: xOfTime(vp, t) - OVERLAY_REACH, y: 0, w: 2 * OVERLAY_REACH, h: vp.height });
  return f.guide === null ? [strip(f.playhead)] : [strip(f.playhead), strip(f.guide)];
}

function drawPlayhead(ctx: Ctx, f: Frame): void {
  const { vp } = f;
  // Lines start on a device pixel so that they stay sharp.
  const x = Math.floor(xOfTime(vp, f.playhead) * f.dpr) / f.dpr;
  ctx.fillStyle = COLORS.playhead;
  if (vp.tablet) {
    ctx.fillRect(x - 1, 24, 2, vp.height - 24);
    return;
  }
  if (x < headerWidth(vp) || x > vp.width) return;
  ctx.fillRect(x, 13, 1, vp.height - 13);
  const cx = x + 0.5;
  ctx.beginPath();
  ctx.moveTo(cx, 13);
  ctx.lineTo(cx - 4.5, 8.5);
  ctx.lineTo(cx - 4.5, 3);
  ctx.quadraticCurveTo(cx - 4.5, 0.6, cx, 0.6);
  ctx.quadraticCurveTo(cx + 4.5, 0.6, cx + 4.5, 3);
  ctx.lineTo(cx + 4.5, 8.5);
  ctx.closePath();
  ctx.fillStyle = COLORS.background;
  ctx.fill();
  ctx.strokeStyle = COLORS.playhead;
  ctx.lineWidth = 1.2;
  ctx.stroke();
}

function drawGuide(ctx: Ctx, f: Frame): void {
  if (f.guide === null) return;
  const x = Math.round((xOfTime(f.vp, f.guide) - 0.75) * f.dpr) / f.dpr;
  ctx.fillStyle = COLORS.guide;
  ctx.fillRect(x, RULER_H, 1.5, f.vp.height - SCROLLBAR_H - RULER_H);
}

function drawScrollbar(ctx: Ctx, f: Frame): void {
  const bar = scrollbar(f.vp, f.duration);
  if (!bar) return;
  const head = headerWidth(f.vp);
  const top = f.vp.height - SCROLLBAR_H;
  ctx.fillStyle = COLORS.background;
  ctx.fillRect(head, top, f.vp.width - head, SCROLLBAR_H);
  ctx.fillStyle = COLORS.thumb;
  ctx.beginPath();
  ctx.roundRect(bar.thumbX, top + 2, bar.thumbW, 8, 4);
  ctx.fill();
}

/** Tablets: white bars along the selected item's row and a grip handle outside each end. */
function drawHandles(ctx: Ctx, f: Frame): void {
  const item = findItem(f.draft, f.selection);
  const row = f.rows.find((r) => r.kind === f.selection?.kind);
  if (!item || !row) return;
  const { start, end } = itemSpan(item);
  const xs = xOfTime(f.vp, start);
  const xe = xOfTime(f.vp, end);
  if (xe < -TABLET_HANDLE_W || xs > f.vp.width + TABLET_HANDLE_W) return;
  ctx.fillStyle = COLORS.selection;
  ctx.fillRect(xs, row.y, xe - xs, 2);
  ctx.fillRect(xs, row.y + row.h - 2, xe - xs, 2);
  for (const [x, radii] of [
    [xs - TABLET_HANDLE_W, [4, 0, 0, 4]],
    [xe, [0, 4, 4, 0]],
  ] as const) {
    ctx.fillStyle = COLORS.selection;
    ctx.beginPath();
    ctx.roundRect(x, row.y, TABLET_HANDLE_W, row.h, [...radii]);
    ctx.fill();
    ctx.fillStyle = COLORS.grip;
    ctx.fillRect(x + TABLET_HANDLE_W / 2 - 1, row.y + row.h / 2 - 7, 2, 14);
  }
}

/** The heads as last drawn, and what they showed. */
let keptHeads: { key: string; canvas: HTMLCanvasElement } | null = null;

/** Everything the heads show: the rows, their switches, the cover; its text faces aside. */
function headsKey(f: Frame, height: number): string {
  const parts: unknown[] = [height, f.vp.height, f.dpr, objectId(f.cover as object | null)];
  if (f.cover) parts.push(Object.values(imageSize(f.cover)).join('x'));
  for (const row of f.rows) {
    parts.push(row.kind, row.y, row.h);
    for (const which of TRACK_SWITCHES[row.kind]) parts.push(switchOn(f.draft, which, row.kind));
  }
  return parts.join('|');
}

/**
 * The heads change only with a switch, the cover or the layout, and their icons, text and the
 * cover's shadow cost WebKit about a millisecond a scene: they are kept as a picture. They fill
 * their whole band first, so a copy shows exactly what drawing them shows, when that band ends on
 * a device pixel's edge.
 */
function drawHeads(ctx: Ctx, f: Frame): void {
  const width = headerWidth(f.vp) * f.dpr;
  const { height } = ctx.canvas;
  if (!Number.isInteger(width) || typeof document === 'undefined') return paintHeads(ctx, f);
  const key = headsKey(f, height);
  if (keptHeads?.key !== key) {
    const canvas = keptHeads?.canvas ?? hiddenCanvas(width, height);
    [canvas.width, canvas.height] = [width, height];
    const hctx = canvas.getContext('2d');
    if (!hctx) return paintHeads(ctx, f);
    hctx.setTransform(f.dpr, 0, 0, f.dpr, 0, 0);
    hctx.font = FONT;
    hctx.textBaseline = 'middle';
    paintHeads(hctx, f);
    keptHeads = { key, canvas };
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(keptHeads.canvas, 0, 0);
  ctx.setTransform(f.dpr, 0, 0, f.dpr, 0, 0);
}

function paintHeads(ctx: Ctx, f: Frame): void {
  const { vp } = f;
  const head = headerWidth(vp);
  ctx.fillStyle = COLORS.background;
  ctx.fillRect(0, 0, head, vp.height);
  ctx.fillStyle = COLORS.divider;
  ctx.fillRect(HEAD_BUTTONS_W, RULER_H, 1, vp.height - RULER_H);
  for (const row of f.rows) {
    ctx.fillStyle = COLORS.rowHead;
    ctx.fillRect(0, row.y, HEAD_BUTTONS_W, row.h);
    drawTrackIcon(ctx, row);
    for (const which of TRACK_SWITCHES[row.kind]) {
      drawSwitch(ctx, which, SWITCH_X[which], row.y + row.h / 2, switchOn(f.draft, which, row.kind));
    }
    if (row.kind === 'visual') drawCoverBox(ctx, f, row);
  }
}

function drawTrackIcon(ctx: Ctx, row: Row): void {
  const x = 14;
  const cy = row.y + row.h / 2;
  ctx.save();
  ctx.strokeStyle = COLORS.icon;
  ctx.fillStyle = COLORS.icon;
  ctx.lineWidth = 1.2;
  if (row.kind === 'text' || row.kind === 'cue') {
    ctx.font = 'bold 11px Georgia, "Times New Roman", serif';
    ctx.fillText('TI', x - 4, cy + 0.5);
  } else if (row.kind === 'visual') {
    ctx.strokeRect(x - 6, cy - 5, 12, 10);
    ctx.beginPath();
    ctx.moveTo(x - 2, cy - 3);
    ctx.lineTo(x + 3, cy);
    ctx.lineTo(x - 2, cy + 3);
    ctx.closePath();
    ctx.fill();
  } else {
    ctx.beginPath();
    ctx.arc(x, cy, 6.5, 0, Math.PI * 2);
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(x - 1.5, cy + 2, 1.8, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillRect(x - 0.2, cy - 3.5, 1.1, 5.5);
    ctx.fillRect(x - 0.2, cy - 3.5, 2.8, 1.1);
  }
  ctx.restore();
}

function drawSwitch(ctx: Ctx, which: string, x: number, cy: number, on: boolean): void {
  ctx.save();
  ctx.lineWidth = 1.2;
  ctx.lineCap = 'round';
  if (which === 'lock') drawLock(ctx, x, cy, on);
  else if (which === 'eye') drawEye(ctx, x, cy, on);
  else if (which === 'mute') drawSpeaker(ctx, x, cy, on);
  else {
    ctx.font = 'bold 11px sans-serif';
    ctx.fillStyle = on ? COLORS.accent : COLORS.soloOff;
    ctx.textAlign = 'center';
    ctx.fillText('S', x, cy + 0.5);
  }
  ctx.restore();
}

function drawLock(ctx: Ctx, x: number, cy: number, locked: boolean): void {
  const color = locked ? COLORS.accent : COLORS.icon;
  ctx.strokeStyle = color;
  ctx.fillStyle = color;
  ctx.fillRect(x - 4.5, cy - 1, 9, 6.5);
  ctx.beginPath();
  // An open lock lifts its shackle to one side.
  if (locked) ctx.arc(x, cy - 2, 3, Math.PI, 0);
  else ctx.arc(x - 3, cy - 3, 3, Math.PI, 0);
  ctx.stroke();
}

function drawEye(ctx: Ctx, x: number, cy: number, hidden: boolean): void {
  ctx.strokeStyle = hidden ? COLORS.eyeHidden : COLORS.icon;
  ctx.fillStyle = ctx.strokeStyle;
  ctx.beginPath();
  ctx.moveTo(x - 6, cy);
  ctx.quadraticCurveTo(x, cy - 6, x + 6, cy);
  ctx.quadraticCurveTo(x, cy + 6, x - 6, cy);
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(x, cy, 1.8, 0, Math.PI * 2);
  ctx.fill();
  if (!hidden) return;
  ctx.beginPath();
  ctx.moveTo(x - 5.5, cy + 5.5);
  ctx.lineTo(x + 5.5, cy - 5.5);
  ctx.stroke();
}

function drawSpeaker(ctx: Ctx, x: number, cy: number, muted: boolean): void {
  const color = muted ? COLORS.muted : COLORS.icon;
  ctx.strokeStyle = color;
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.moveTo(x - 6, cy - 2);
  ctx.lineTo(x - 3.5, cy - 2);
  ctx.lineTo(x, cy - 5);
  ctx.lineTo(x, cy + 5);
  ctx.lineTo(x - 3.5, cy + 2);
  ctx.lineTo(x - 6, cy + 2);
  ctx.closePath();
  ctx.fill();
  ctx.beginPath();
  if (muted) {
    ctx.moveTo(x + 2, cy - 2.5);
    ctx.lineTo(x + 6.5, cy + 2.5);
    ctx.moveTo(x + 6.5, cy - 2.5);
    ctx.lineTo(x + 2, cy + 2.5);
  } else {
    ctx.arc(x + 0.5, cy, 3, -Math.PI / 4, Math.PI / 4);
    ctx.moveTo(x + 0.5 + 6 * Math.cos(-Math.PI / 4), cy + 6 * Math.sin(-Math.PI / 4));
    ctx.arc(x + 0.5, cy, 6, -Math.PI / 4, Math.PI / 4);
  }
  ctx.stroke();
}

/** The cover square: the picture cropped to fill it, darkened, with a pencil and the word. */
function drawCoverBox(ctx: Ctx, f: Frame, row: Row): void {
  const s = COVER_BOX.size;
  const x = COVER_BOX.x;
  const y = row.y + (row.h - s) / 2;
  ctx.save();
  ctx.beginPath();
  ctx.roundRect(x, y, s, s, 4);
  ctx.fillStyle = COLORS.coverBox;
  ctx.fill();
  ctx.clip();
  if (f.cover) {
    const { w, h } = imageSize(f.cover);
    if (w > 0 && h > 0) {
      const k = Math.max(s / w, s / h);
      ctx.drawImage(f.cover, x + (s - w * k) / 2, y + (s - h * k) / 2, w * k, h * k);
    }
    ctx.fillStyle = 'rgba(0,0,0,0.2)';
    ctx.fillRect(x, y, s, s);
  }
  ctx.shadowColor = 'rgba(0,0,0,0.6)';
  ctx.shadowBlur = 3;
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 1.2;
  const px = x + s / 2;
  const py = y + 13;
  ctx.beginPath();
  ctx.moveTo(px - 4, py + 4);
  ctx.lineTo(px + 3, py - 3);
  ctx.moveTo(px - 4, py + 4);
  ctx.lineTo(px - 3, py + 1);
  ctx.stroke();
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'center';
  ctx.fillText(COVER_WORD, px, y + 27);
  ctx.restore();
}
