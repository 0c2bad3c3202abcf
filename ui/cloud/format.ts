// Formatting shared by the cloud pages: member names, server times, byte counts.

export interface MemberRef {
  id?: string;
  name?: string | null;
  tail?: string | null;
}

export function memberLabel(m: MemberRef | null | undefined): string {
  if (!m) return '';
  if (m.name === null || m.name === undefined) return '已注销的用户';
  const tail = m.tail ?? '';
  return tail === '' ? m.name : `${m.name} · ${tail}`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** Milliseconds of a server time stamp (ISO 8601 text or milliseconds), NaN when unreadable. */
export function timeMs(t: string | number | null | undefined): number {
  if (typeof t === 'number') return t;
  if (typeof t !== 'string' || t.trim() === '') return NaN;
  return /^\d+$/.test(t.trim()) ? Number(t) : Date.parse(t);
}

/** M/DD HH:MM in the current year, YYYY/M/DD HH:MM otherwise (local time). */
export function cloudTime(t: string | number | null | undefined, now = Date.now()): string {
  const ms = timeMs(t);
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  const body = `${d.getMonth() + 1}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
  return d.getFullYear() === new Date(now).getFullYear() ? body : `${d.getFullYear()}/${body}`;
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

export function cloudSize(bytes: number): string {
  const b = Number.isFinite(bytes) ? bytes : 0;
  if (b >= GIB) {
    const g = b / GIB;
    const text = g >= 100 ? String(Math.round(g)) : g.toFixed(1).replace(/\.0$/, '');
    return `${text} GB`;
  }
  if (b >= MIB) return `${Math.round(b / MIB)} MB`;
  return `${Math.max(0, Math.round(b / KIB))} KB`;
}
