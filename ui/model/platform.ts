// The platform class is decided once from the user agent; the path separator and the renderer's
// platform factors depend on it. Boot may set it explicitly (tests do too).
export type PlatformClass = 'ipad' | 'android' | 'mac' | 'win' | 'linux' | 'other';

export function detectPlatformClass(userAgent: string, maxTouchPoints = 0): PlatformClass {
  if (/iPad|iPhone/.test(userAgent) || (userAgent.includes('Mac') && maxTouchPoints > 1)) {
    return 'ipad';
  }
  if (userAgent.includes('Android')) return 'android';
  if (userAgent.includes('Mac')) return 'mac';
  if (userAgent.includes('Windows')) return 'win';
  if (userAgent.includes('Linux')) return 'linux';
  return 'other';
}

let current: PlatformClass | null = null;

export function platformClass(): PlatformClass {
  if (current === null) {
    const nav = (globalThis as { navigator?: { userAgent?: string; maxTouchPoints?: number } }).navigator;
    current = detectPlatformClass(nav?.userAgent ?? '', nav?.maxTouchPoints ?? 0);
  }
  return current;
}

export function setPlatformClass(cls: PlatformClass): void {
  current = cls;
}

export function pathSeparator(): '\\' | '/' {
  return platformClass() === 'win' ? '\\' : '/';
}
