// The inspector's fields as data: where each reads and writes, its label, its control, the unit
// the user sees and its limits. The panel is a loop over these; the rules here are pure.
import { BG_DEFAULTS, clipRect, type Rect, type TextStyle } from '../model';

/** Pixels per size step at 1080 lines: size 7 is the default subtitle. */
const SIZE_UNIT = 78 / 7;

export interface NumberField {
  /** Names the field in the coalescing key. */
  name: string;
  label: string;
  /** Where the stored value lives: a style key, "bg.<key>", or a clip key. */
  path: string;
  min: number;
  max: number;
  step: number;
  decimals: number;
  slider: boolean;
  toShown(stored: number): number;
  toStored(shown: number): number;
  /** Applied only when the stored value would be positive. */
  positive?: boolean;
  /** The increment of the up/down buttons; the step, but 1 below 1. */
  increment?: number;
}

const times = (k: number, rest: Omit<NumberField, 'toShown' | 'toStored'>): NumberField => ({
  ...rest,
  toShown: (v) => v * k,
  toStored: (s) => s / k,
});

const pct = (name: string, label: string, path: string, min: number, max: number, slider = true): NumberField =>
  times(100, { name, label, path, min, max, step: 1, decimals: 0, slider });

export const SIZE_FIELD: NumberField = {
  name: 'size',
  label: '字号',
  path: 'fontSizeRel',
  min: 1,
  max: 100,
  step: 0.1,
  decimals: 1,
  slider: true,
  positive: true,
  toShown: (v) => (v * 1080) / SIZE_UNIT,
  toStored: (s) => (s * SIZE_UNIT) / 1080,
};

export const LETTER_SPACING = pct('letterSpacing', '字间距', 'letterSpacing', -50, 200, false);
export const LINE_SPACING = pct('lineSpacing', '行间距', 'lineSpacing', -50, 200, false);
export const TEXT_SCALE: NumberField = { ...pct('scale', '缩放', 'scale', 10, 400), positive: true };
export const POS_X = times(960, {
  name: 'x',
  label: 'X',
  path: 'x',
  min: -3840,
  max: 3840,
  step: 1,
  decimals: 0,
  slider: false,
});
export const POS_Y = times(540, {
  name: 'y',
  label: 'Y',
  path: 'y',
  min: -2160,
  max: 2160,
  step: 1,
  decimals: 0,
  slider: false,
});
export const ROTATION: NumberField = {
  ...times(1, {
    name: 'rotation',
    label: '平面旋转',
    path: 'rotation',
    min: -180,
    max: 180,
    step: 0.01,
    decimals: 2,
    slider: false,
  }),
  increment: 1,
};
export const STROKE_OPACITY = pct('strokeOpacity', '不透明度', 'strokeOpacity', 0, 100);
export const STROKE_WIDTH: NumberField = {
  ...times(400, {
    name: 'strokeRel',
    label: '粗细',
    path: 'strokeRel',
    min: 0,
    max: 100,
    step: 1,
    decimals: 0,
    slider: true,
  }),
  toStored: (s) => Math.max(0, s) / 400,
};
export const BG_FIELDS: NumberField[] = [
  pct('bgOpacity', '不透明度', 'bg.opacity', 0, 100),
  pct('bgRadius', '圆角', 'bg.radius', 0, 100),
  pct('bgPadY', '高度', 'bg.padY', 0, 100),
  pct('bgPadX', '宽度', 'bg.padX', 0, 100),
  pct('bgOffY', '上下偏移', 'bg.offY', 0, 100),
  pct('bgOffX', '左右偏移', 'bg.offX', 0, 100),
];
export const PICTURE_SCALE: NumberField = { ...pct('scale', '缩放', 'scale', 5, 400), positive: true };
export const VOLUME = pct('volume', '音量', 'volume', 0, 200);

/** Every style field by its path, for the test that each path exists in the defaults. */
export const STYLE_FIELDS: NumberField[] = [
  SIZE_FIELD,
  LETTER_SPACING,
  LINE_SPACING,
  TEXT_SCALE,
  POS_X,
  POS_Y,
  ROTATION,
  STROKE_OPACITY,
  STROKE_WIDTH,
  ...BG_FIELDS,
];
export const CLIP_FIELDS: NumberField[] = [PICTURE_SCALE, POS_X, POS_Y, VOLUME];

/** A shown value as the field displays it. */
export function shownText(field: NumberField, stored: number): string {
  const v = field.toShown(stored);
  return String(Number(v.toFixed(field.decimals)));
}

export function incrementOf(field: NumberField): number {
  return field.increment ?? (field.step < 1 ? 1 : field.step);
}

/** One press of the up (+1) or down (−1) button, from the shown value; two decimals, in limits. */
export function stepped(field: NumberField, shown: number, dir: 1 | -1): number {
  const next = Math.round((shown + dir * incrementOf(field)) * 100) / 100;
  return Math.min(field.max, Math.max(field.min, next));
}

/** The stored value of a typed or slid value, or null when it must be ignored. */
export function parseShown(field: NumberField, text: string): number | null {
  if (text.trim() === '') return null;
  const shown = Number(text);
  if (!Number.isFinite(shown)) return null;
  const stored = field.toStored(Math.min(field.max, Math.max(field.min, shown)));
  if (field.positive && !(stored > 0)) return null;
  return stored;
}

/** The level readout of a volume gain. */
export function dbText(volume: number): string {
  if (volume <= 0) return '-∞ dB';
  return `${(20 * Math.log10(volume)).toFixed(1)} dB`;
}

export const PALETTE = [
  '#FFFFFF', '#D9D9D9', '#A6A6A6', '#737373', '#404040', '#1F1F1F', '#000000', '#AA4936',
  '#FF4D4F', '#FF8A00', '#FFDE00', '#7ED321', '#00C853', '#19C3D1', '#2F80ED', '#8E44AD',
  '#FFC0CB', '#FFE7BA', '#FFFACD', '#D4F5C4', '#C8F2F5', '#A8D8FF', '#D9C8F5', '#8B5A2B',
]; // prettier-ignore

/** A complete #RRGGBB colour in upper case, or null. */
export function parseColor(text: string): string | null {
  const t = text.trim();
  return /^#[0-9a-fA-F]{6}$/.test(t) ? t.toUpperCase() : null;
}

export interface Preset {
  name: string;
  color: string;
  stroke: string | null;
}

export const PRESETS: Preset[] = [
  { name: '无', color: '#FFFFFF', stroke: null },
  { name: '白字黑边', color: '#FFFFFF', stroke: '#000000' },
  { name: '黑字白边', color: '#000000', stroke: '#FFFFFF' },
  { name: '黄字黑边', color: '#FFDE00', stroke: '#000000' },
  { name: '讲义红字白边', color: '#AA4936', stroke: '#FFFFFF' },
  { name: '浅蓝字黑边', color: '#A8D8FF', stroke: '#000000' },
  { name: '粉字白边', color: '#FF6EB4', stroke: '#FFFFFF' },
];

/** The first preset the style matches, or -1. */
export function activePreset(style: Pick<TextStyle, 'color' | 'strokeOn' | 'strokeColor'>): number {
  const up = (c: string) => c.toUpperCase();
  const strokeOn = style.strokeOn !== false;
  return PRESETS.findIndex(
    (p) => up(style.color) === p.color && (p.stroke ? strokeOn && up(style.strokeColor) === p.stroke : !strokeOn),
  );
}

export type Placement = 'left' | 'hcenter' | 'right' | 'top' | 'vcenter' | 'bottom';
export const PLACEMENTS: [Placement, string][] = [
  ['left', '左对齐'],
  ['hcenter', '水平居中'],
  ['right', '右对齐'],
  ['top', '顶对齐'],
  ['vcenter', '垂直居中'],
  ['bottom', '底对齐'],
];

/** Where a picture goes for a placement button: flush with the frame's edge, no margin. */
export function placePicture(
  material: Parameters<typeof clipRect>[0],
  scale: number,
  W: number,
  H: number,
  at: Placement,
): { x?: number; y?: number } {
  const r: Rect = clipRect(material, { scale, x: 0, y: 0 }, W, H);
  const c = r.w / W;
  const l = r.h / H;
  const table: Record<Placement, { x?: number; y?: number }> = {
    left: { x: -1 + c },
    hcenter: { x: 0 },
    right: { x: 1 - c },
    top: { y: 1 - l },
    vcenter: { y: 0 },
    bottom: { y: -1 + l },
  };
  return table[at];
}

/** The background record with one field set, built from the defaults under the current one. */
export function withBgField(style: TextStyle, key: string, value: number | boolean): NonNullable<TextStyle['bg']> {
  return { ...BG_DEFAULTS, ...style.bg, [key]: value };
}
