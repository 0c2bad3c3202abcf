// Font resolution, the platform factors and the embedded calligraphy face.
import { platformClass, type PlatformClass } from './platform';
import type { TextStyle } from './types';

export const EMBEDDED_FAMILY = 'KVLiuGongQuan';
export const EMBEDDED_LABEL = '柳公权';
export const EMBEDDED_FONT_URL = '/fonts/FZLiuGongQuan.ttf';
export const EMBEDDED_FONT_FAILED = '内置柳公权字体加载失败';

interface FamilyRow {
  mac: string;
  win: string;
  winLabel: string;
  linux: string;
}

const FONT_TABLE: readonly FamilyRow[] = [
  { mac: 'PingFang SC', win: 'Microsoft YaHei', winLabel: '微软雅黑', linux: 'Noto Sans CJK SC' },
  { mac: 'Songti SC', win: 'SimSun', winLabel: '宋体', linux: 'Noto Serif CJK SC' },
  { mac: 'Kaiti SC', win: 'KaiTi', winLabel: '楷体', linux: 'AR PL UKai CN' },
];

function rowOf(family: string): FamilyRow | undefined {
  return FONT_TABLE.find((row) => row.mac === family || row.win === family);
}

export interface PlatformFactors {
  strokeGain: number;
  fillBold: number;
}

let tuning: Partial<PlatformFactors> | null = null;

/** Replaces the running platform's factors (the self-test's frame renders); null restores them. */
export function setRendererTuning(t: Partial<PlatformFactors> | null): void {
  tuning = t;
}

// The platforms' text engines stroke the same outline with different weight.
export function platformFactors(cls?: PlatformClass): PlatformFactors {
  const own =
    (cls ?? platformClass()) === 'win' ? { strokeGain: 0.67, fillBold: 0.009 } : { strokeGain: 0.75, fillBold: 0.004 };
  return cls === undefined && tuning ? { ...own, ...tuning } : own;
}

export function fontPx(style: Pick<TextStyle, 'fontSizeRel' | 'scale'>, H: number): number {
  return style.fontSizeRel * H * (style.scale ?? 1);
}

function quoted(family: string): string {
  return `"${family.replace(/["\\]/g, '\\$&')}"`;
}

/** A CSS family list in which every platform finds its own member of a table family. */
export function fontList(family: string): string {
  const row = rowOf(family);
  const names = row ? [row.mac, row.win, row.linux] : [family];
  return names.map(quoted).join(', ');
}

export function canonicalFamily(family: string): string {
  return rowOf(family)?.mac ?? family;
}

export function familyLabel(macFamily: string, defaultLabel: string): string {
  const row = platformClass() === 'win' ? rowOf(macFamily) : undefined;
  return row ? row.winLabel : defaultLabel;
}

/** The CSS font of a style at px pixels. */
export function fontOf(style: Pick<TextStyle, 'italic' | 'bold' | 'fontFamily'>, px: number): string {
  return `${style.italic ? 'italic ' : ''}${style.bold ? 'bold ' : ''}${px}px ${fontList(style.fontFamily)}`;
}

let embeddedLoaded = false;
let embeddedPending: Promise<boolean> | null = null;

export function embeddedFontLoaded(): boolean {
  return embeddedLoaded;
}

async function registerEmbedded(url: string): Promise<void> {
  const face = new FontFace(EMBEDDED_FAMILY, `url(${JSON.stringify(url)})`);
  await face.load();
  document.fonts.add(face);
}

/**
 * Registers the calligraphy face and resolves true once it is usable. A failure is logged and
 * resolves false (the page keeps its fallback font); only success is remembered.
 */
export function loadEmbeddedFont(url: string = EMBEDDED_FONT_URL): Promise<boolean> {
  if (embeddedLoaded) return Promise.resolve(true);
  embeddedPending ??= registerEmbedded(url)
    .then(
      () => (embeddedLoaded = true),
      (err: unknown) => {
        console.error(EMBEDDED_FONT_FAILED, err);
        return false;
      },
    )
    .finally(() => {
      embeddedPending = null;
    });
  return embeddedPending;
}
