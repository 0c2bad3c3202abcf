// Time and size texts shown to the user.

// Times reach us as sums of doubles: 1.001 arrives as 1.000999…; nudge by far less than the
// smallest unit shown so that truncation does not lose a whole millisecond.
const NUDGE = 1e-9;

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

function signed(value: number, format: (abs: number) => string): string {
  if (!Number.isFinite(value)) return format(0);
  return value < 0 ? `-${format(-value)}` : format(value);
}

/** HH:MM:SS (hours uncapped), with ".mmm" truncated thousandths on request. */
export function formatClock(seconds: number, withMillis = false): string {
  return signed(seconds, (abs) => {
    const ms = Math.floor(abs * 1000 + NUDGE * 1000);
    const s = Math.floor(ms / 1000);
    const clock = `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor(s / 60) % 60)}:${pad2(s % 60)}`;
    return withMillis ? `${clock}.${String(ms % 1000).padStart(3, '0')}` : clock;
  });
}

/** MM:SS.d to the nearest tenth, with unpadded hours in front from one hour on. */
export function formatTenths(seconds: number): string {
  return signed(seconds, (abs) => {
    const tenths = Math.round(abs * 10 + NUDGE);
    const s = Math.floor(tenths / 10);
    const h = Math.floor(s / 3600);
    const body = `${pad2(Math.floor(s / 60) % 60)}:${pad2(s % 60)}.${tenths % 10}`;
    return h > 0 ? `${h}:${body}` : body;
  });
}

/** MM:SS truncated, or H:MM:SS from one hour on. */
export function formatCueClock(seconds: number): string {
  return signed(seconds, (abs) => {
    const s = Math.floor(abs + NUDGE);
    const h = Math.floor(s / 3600);
    const body = `${pad2(Math.floor(s / 60) % 60)}:${pad2(s % 60)}`;
    return h > 0 ? `${h}:${body}` : body;
  });
}

/** Decimal units, no space: 999B, 2K, 1.2M, 2.50G. */
export function formatSize(bytes: number): string {
  return signed(bytes, (abs) => {
    if (abs >= 1e9) return `${(abs / 1e9).toFixed(2)}G`;
    if (abs >= 1e6) return `${(abs / 1e6).toFixed(1)}M`;
    if (abs >= 1e3) return `${(abs / 1e3).toFixed(0)}K`;
    return `${Math.trunc(abs)}B`;
  });
}
