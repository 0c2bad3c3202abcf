// The size factor given to a newly placed image, remembered in the page's local storage.
export const IMAGE_SCALE_KEY = 'imageScale';
export const DEFAULT_IMAGE_SCALE = 0.79;

export type ScaleStorage = Pick<Storage, 'getItem' | 'setItem'>;

function pageStorage(): ScaleStorage | null {
  try {
    return (globalThis as { localStorage?: ScaleStorage }).localStorage ?? null;
  } catch {
    // A page whose storage is switched off throws on access.
    return null;
  }
}

function positive(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function rememberedImageScale(storage: ScaleStorage | null = pageStorage()): number {
  try {
    return positive(storage?.getItem(IMAGE_SCALE_KEY)) ?? DEFAULT_IMAGE_SCALE;
  } catch {
    return DEFAULT_IMAGE_SCALE;
  }
}

/** Only a usable scale is remembered; a full or blocked storage just forgets. */
export function rememberImageScale(scale: number, storage: ScaleStorage | null = pageStorage()): void {
  if (positive(scale) === null) return;
  try {
    storage?.setItem(IMAGE_SCALE_KEY, String(scale));
  } catch {
    /* nothing to do: the default applies next time */
  }
}
