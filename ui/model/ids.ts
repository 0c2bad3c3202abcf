// Identifiers for every new record: a random v4 UUID, or (where the page has no UUID facility,
// e.g. an insecure origin) the time in base 36 and a random tail.
export function newId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  return fallbackId(Date.now(), Math.random);
}

export function fallbackId(nowMs: number, random: () => number): string {
  const tail = random().toString(36).slice(2, 10);
  return `${nowMs.toString(36)}-${tail}`;
}
