// Undo snapshots that share what did not change. A snapshot is a frozen copy of the draft that
// reads exactly like the draft's compact JSON at the time it was taken; every part equal to the
// part of an earlier snapshot is that earlier part itself, so a step costs about what it changed.
//
// The live draft is changed in place by every edit, so its objects can never be shared. Instead
// each live object remembers the frozen copy it was last found equal to (`twins`), and the next
// snapshot compares against that copy: unchanged cues keep their frozen copies even when an
// insertion or a sort moved them to another index. Long arrays are frozen in chunks, so editing
// one cue of 5,000 copies one chunk of references instead of all 5,000.

/** A frozen copy of a draft as its compact JSON would read back; opaque outside this module. */
export type Snapshot = { readonly __snapshot: unique symbol };

/** Elements per chunk of a long array: small enough to copy cheaply, large enough to index. */
export const CHUNK = 64;

type Frozen = null | boolean | number | string | FrozenRecord | FrozenList | Chunked;
type FrozenRecord = { readonly [key: string]: Frozen };
type FrozenList = readonly Frozen[];

/** A long array, cut into frozen chunks of `CHUNK` elements. */
class Chunked {
  constructor(
    readonly length: number,
    readonly chunks: readonly FrozenList[],
  ) {
    Object.freeze(this);
  }

  /** Serialises as the flat array it stands for. */
  toJSON(): Frozen[] {
    return this.chunks.flat();
  }
}

/** What JSON leaves out of an object and writes as null in an array. */
const OMIT = Symbol('omit');

function isPlain(value: object): boolean {
  const proto = Object.getPrototypeOf(value) as unknown;
  const plain = proto === Object.prototype || proto === Array.prototype || proto === null;
  return plain && typeof (value as { toJSON?: unknown }).toJSON !== 'function';
}

function isRecord(node: unknown): node is FrozenRecord {
  return typeof node === 'object' && node !== null && !Array.isArray(node) && !(node instanceof Chunked);
}

/** Own property, also for a key named `__proto__` (which a draft read from disk may carry). */
function put(target: Record<string, unknown>, key: string, value: unknown): void {
  if (key === '__proto__')
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

export class SnapshotMaker {
  private twins = new WeakMap<object, Frozen>();

  /** Freezes the draft, sharing every part that equals a part of an earlier snapshot. */
  take(draft: object, hint?: Snapshot): Snapshot {
    const node = this.freeze(draft, '', hint as unknown as Frozen | undefined);
    return (node === OMIT ? null : node) as unknown as Snapshot;
  }

  /** A fresh, mutable draft equal to the snapshot, as parsing its JSON would give. */
  restore<T>(snapshot: Snapshot): T {
    return this.thaw(snapshot as unknown as Frozen) as T;
  }

  /** Forgets every twin, so the next snapshot shares nothing with the earlier ones. */
  reset(): void {
    this.twins = new WeakMap();
  }

  private freeze(value: unknown, key: string | number, hint: Frozen | undefined): Frozen | typeof OMIT {
    switch (typeof value) {
      case 'string':
      case 'boolean':
        return value;
      case 'number':
        // JSON writes -0 as 0 and non-finite numbers as null.
        return Number.isFinite(value) ? value + 0 : null;
      case 'object':
        if (value === null) return null;
        if (!isPlain(value)) return this.freezeOdd(value, key);
        return Array.isArray(value)
          ? this.freezeArray(value, hint)
          : this.freezeObject(value as Record<string, unknown>, hint);
      case 'bigint':
        throw new TypeError('Do not know how to serialize a BigInt');
      default:
        return OMIT;
    }
  }

  /** Dates, boxed values, class instances: whatever JSON makes of them, without sharing. */
  private freezeOdd(value: object, index: string | number): Frozen | typeof OMIT {
    const key = String(index);
    const holder = JSON.parse(JSON.stringify({ [key]: value })) as Record<string, unknown>;
    return Object.prototype.hasOwnProperty.call(holder, key) ? this.freeze(holder[key], key, undefined) : OMIT;
  }

  private freezeObject(value: Record<string, unknown>, hint: Frozen | undefined): Frozen {
    const known = this.twins.get(value);
    const twin = known ?? hint;
    const base = isRecord(twin) ? twin : undefined;
    const baseKeys = base ? Object.keys(base) : [];
    // Stays null while every field so far equals the base's, in the same order.
    let out: Record<string, Frozen> | null = base ? null : {};
    let n = 0;
    for (const k of Object.keys(value)) {
      const child = this.freeze(value[k], k, base?.[k]);
      if (child === OMIT) continue;
      if (out === null && (baseKeys[n] !== k || base![k] !== child)) out = recordPrefix(base!, baseKeys, n);
      if (out !== null) put(out, k, child);
      n++;
    }
    if (out === null && n !== baseKeys.length) out = recordPrefix(base!, baseKeys, n);
    return this.twin(value, out === null ? base! : Object.freeze(out), known);
  }

  private freezeArray(value: unknown[], hint: Frozen | undefined): Frozen {
    const known = this.twins.get(value);
    const twin = known ?? hint;
    const node =
      value.length > CHUNK ? this.freezeLong(value, twin) : this.freezeRun(value, 0, value.length, listOf(twin));
    return this.twin(value, node, known);
  }

  private twin(value: object, node: Frozen, known: Frozen | undefined): Frozen {
    if (node !== known) this.twins.set(value, node);
    return node;
  }

  private freezeLong(value: unknown[], twin: Frozen | undefined): Chunked {
    const base = twin instanceof Chunked ? twin : undefined;
    const chunks: FrozenList[] = [];
    let same = base !== undefined && base.length === value.length;
    for (let start = 0, c = 0; start < value.length; start += CHUNK, c++) {
      const baseChunk = base?.chunks[c];
      const chunk = this.freezeRun(value, start, Math.min(value.length, start + CHUNK), baseChunk);
      if (chunk !== baseChunk) same = false;
      chunks.push(chunk);
    }
    return same ? base! : new Chunked(value.length, Object.freeze(chunks));
  }

  /** Freezes value[start, end); returns `base` itself when every element equals it. */
  private freezeRun(value: unknown[], start: number, end: number, base: FrozenList | undefined): FrozenList {
    // Stays null while every element so far equals the base's.
    let out: Frozen[] | null = base !== undefined && base.length === end - start ? null : [];
    for (let i = start; i < end; i++) {
      const child = this.freeze(value[i], i, base?.[i - start]);
      const element = child === OMIT ? null : child;
      if (out === null && base![i - start] !== element) out = base!.slice(0, i - start);
      if (out !== null) out.push(element);
    }
    return out === null ? base! : Object.freeze(out);
  }

  private thaw(node: Frozen): unknown {
    if (node === null || typeof node !== 'object') return node;
    let live: unknown[] | Record<string, unknown>;
    if (node instanceof Chunked) {
      live = [];
      for (const chunk of node.chunks) for (const element of chunk) live.push(this.thaw(element));
    } else if (Array.isArray(node)) {
      live = (node as FrozenList).map((element) => this.thaw(element));
    } else {
      live = {};
      const record = node as FrozenRecord;
      for (const k of Object.keys(record)) put(live, k, this.thaw(record[k]!));
    }
    this.twins.set(live, node);
    return live;
  }
}

function recordPrefix(base: FrozenRecord, keys: string[], n: number): Record<string, Frozen> {
  const out: Record<string, Frozen> = {};
  for (let i = 0; i < n; i++) put(out, keys[i]!, base[keys[i]!]!);
  return out;
}

function listOf(node: Frozen | undefined): FrozenList | undefined {
  return Array.isArray(node) ? (node as FrozenList) : undefined;
}

/** The compact JSON text the snapshot stands for. */
export function snapshotJson(snapshot: Snapshot): string {
  return JSON.stringify(snapshot);
}
