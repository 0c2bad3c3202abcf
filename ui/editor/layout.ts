// Sizes of the editor's panels: defaults, limits and their stored form.

export interface PanelSizes {
  left: number;
  right: number;
  tl: number;
}

export type PanelName = keyof PanelSizes;

export const LAYOUT_KEY = 'editorLayout';
export const DEFAULT_SIZES: Readonly<PanelSizes> = Object.freeze({ left: 380, right: 320, tl: 290 });

const LIMITS: Readonly<Record<PanelName, readonly [number, number]>> = {
  left: [240, 720],
  right: [260, 640],
  tl: [150, 900],
};

/** The timeline leaves 266 px of the window to the rest, but never drops below its minimum. */
const TL_WINDOW_RESERVE = 266;

export function timelineMax(windowHeight: number): number {
  return Math.max(LIMITS.tl[0], Math.min(LIMITS.tl[1], windowHeight - TL_WINDOW_RESERVE));
}

/** A size within its limits, in whole pixels. */
export function clampSize(panel: PanelName, value: number, windowHeight = Infinity): number {
  const [min, max] = LIMITS[panel];
  const hi = panel === 'tl' ? Math.min(max, timelineMax(windowHeight)) : max;
  return Math.round(Math.min(hi, Math.max(min, value)));
}

/** Stored values over the defaults; anything unreadable is left at its default. */
export function parseSizes(text: string | null): PanelSizes {
  const sizes: PanelSizes = { ...DEFAULT_SIZES };
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    return sizes;
  }
  if (typeof stored !== 'object' || stored === null) return sizes;
  for (const key of Object.keys(DEFAULT_SIZES) as PanelName[]) {
    const v = (stored as Record<string, unknown>)[key];
    if (typeof v === 'number' && Number.isFinite(v)) sizes[key] = Math.round(v);
  }
  return sizes;
}

/**
 * The size a drag gives: the left panel follows the pointer, the right panel grows when the
 * pointer moves left, the timeline when it moves up.
 */
export function dragSize(panel: PanelName, startSize: number, dx: number, dy: number, windowHeight: number): number {
  const delta = panel === 'left' ? dx : panel === 'right' ? -dx : -dy;
  return clampSize(panel, startSize + delta, windowHeight);
}
