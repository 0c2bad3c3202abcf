// One self-test run: steps timed one by one, checks that only record their text, and the report
// written whatever happened. A step that throws ends itself and whatever names it as needed; the
// run goes on with the rest.

export interface RunEnv {
  now(): number;
}

export interface StepOptions {
  /** Steps whose success this one needs; when one of them failed, this one does not run. */
  needs?: readonly string[];
}

/** Ends a step whose failure a check has already put in words: nothing more is recorded. */
export class Recorded extends Error {}

export class Run {
  readonly startedAt: string;
  readonly timingsMs: Record<string, number> = {};
  readonly errors: string[] = [];
  readonly measurements: Record<string, unknown> = {};
  private readonly failed = new Set<string>();
  /** Called before each step starts (the cloud variant's progress file). */
  beforeStep: ((name: string) => Promise<void>) | null = null;

  constructor(private readonly env: RunEnv) {
    this.startedAt = new Date(env.now()).toISOString();
  }

  /** Records `text` when `ok` is false; never throws. */
  check(ok: boolean, text: string): boolean {
    if (!ok) this.errors.push(text);
    return ok;
  }

  /** A check that the rest of its step cannot go on without: recorded, then the step ends. */
  require(ok: boolean, text: string): void {
    if (!this.check(ok, text)) throw new Recorded(text);
  }

  measure(name: string, value: unknown): void {
    this.measurements[name] = value;
  }

  ok(name: string): boolean {
    return name in this.timingsMs && !this.failed.has(name);
  }

  /** Marks a step as failed without running it (a precondition made outside a step). */
  fail(name: string, message: string): void {
    this.failed.add(name);
    this.errors.push(`${name}: ${message}`);
  }

  async step<T>(name: string, body: () => Promise<T>, opts: StepOptions = {}): Promise<T | undefined> {
    if ((opts.needs ?? []).some((n) => !this.ok(n))) {
      this.failed.add(name);
      return undefined;
    }
    await this.beforeStep?.(name);
    const t0 = this.env.now();
    try {
      return await body();
    } catch (err) {
      this.failed.add(name);
      if (!(err instanceof Recorded)) this.errors.push(`${name}: ${errorMessage(err)}`);
      return undefined;
    } finally {
      this.timingsMs[name] = Math.round(this.env.now() - t0);
    }
  }

  /** The report; `flat` writes each step's time as its own `ms_{step}` member. */
  report(extra: Record<string, unknown> = {}, flat = false): Record<string, unknown> {
    const times = flat
      ? Object.fromEntries(Object.entries(this.timingsMs).map(([k, v]) => [`ms_${k}`, v]))
      : { timingsMs: this.timingsMs };
    return {
      startedAt: this.startedAt,
      ...times,
      ...this.measurements,
      ...extra,
      errors: this.errors,
      finishedAt: new Date(this.env.now()).toISOString(),
    };
  }
}

/** A cloud error carries its status and details; they travel with the message. */
export function errorMessage(err: unknown): string {
  if (err instanceof Error) {
    const e = err as Error & { status?: unknown; details?: unknown };
    if (typeof e.status === 'number') {
      const parts = [String(e.status), e.message];
      if (e.details !== undefined) parts.push(JSON.stringify(e.details));
      return parts.join(' ');
    }
    return err.message;
  }
  return typeof err === 'string' ? err : JSON.stringify(err);
}

export type Variant = 'main' | 'cloud' | 'frames' | 'ui';

/** The process status a finished run asks for: the UI variant always 0, the others 1 on errors. */
export function exitCodeFor(variant: Variant, errors: readonly unknown[]): number {
  if (variant === 'ui') return 0;
  return errors.length > 0 ? 1 : 0;
}
