// The host's page with the playback probes (./play-harness.ts) in a Chromium driven over a bare
// DevTools pipe, for measuring the page's memory. Playwright turns on the network domain of every
// page it drives, and that keeps a copy of each answer's body in the renderer (for
// `Network.getResponseBody`): 30 decoded chunks leave some 150 MiB there that the application,
// which runs without developer tools, never holds. Here only the runtime is spoken to.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Readable, Writable } from 'node:stream';
import { CHROMIUM, CHROMIUM_SWITCHES } from '../../e2e/support/chromium';
import { bundle } from '../../e2e/support/harness-server';
import { startHost } from '../../e2e/support/host';
import type { PlayProbes } from './play-harness';

const BOOT_TIMEOUT_MS = 20_000;

interface Reply {
  id?: number;
  result?: unknown;
  error?: { message: string };
}

/** DevTools messages over the pipe Chromium opens on descriptors 3 (in) and 4 (out), NUL-separated. */
class Pipe {
  private next = 0;
  private readonly waiting = new Map<number, (r: Reply) => void>();
  private text = '';

  constructor(
    private readonly out: Writable,
    input: Readable,
  ) {
    input.on('data', (d: Buffer) => this.take(d.toString()));
  }

  private take(text: string): void {
    this.text += text;
    for (let end = this.text.indexOf('\0'); end >= 0; end = this.text.indexOf('\0')) {
      const reply = JSON.parse(this.text.slice(0, end)) as Reply;
      this.text = this.text.slice(end + 1);
      if (reply.id !== undefined) this.waiting.get(reply.id)?.(reply);
      this.waiting.delete(reply.id!);
    }
  }

  send<T>(method: string, params: object = {}, sessionId?: string): Promise<T> {
    const id = ++this.next;
    this.out.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) =>
      this.waiting.set(id, (r) =>
        r.error ? reject(new Error(`${method}: ${r.error.message}`)) : resolve(r.result as T),
      ),
    );
  }
}

export interface BarePage {
  /** The browser's renderer processes (the page's and spare ones that stay idle). */
  rendererPids: number[];
  /** A full collection of the page's heap. */
  collectGarbage(): Promise<void>;
  call<K extends keyof PlayProbes>(
    name: K,
    ...args: Parameters<PlayProbes[K]>
  ): Promise<Awaited<ReturnType<PlayProbes[K]>>>;
  close(): Promise<void>;
}

type Evaluate = (expression: string) => Promise<unknown>;

async function booted(evaluate: Evaluate): Promise<void> {
  const until = Date.now() + BOOT_TIMEOUT_MS;
  while (!(await evaluate('document.body?.dataset.booted === "true"'))) {
    if (Date.now() > until) throw new Error('the page did not boot');
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function openBarePage(): Promise<BarePage> {
  const script = await bundle(join(process.cwd(), 'bench', 'support', 'play-harness.ts'));
  const root = mkdtempSync(join(tmpdir(), 'kvcut-bare-'));
  const host = await startHost({ root });
  const args = [
    ...CHROMIUM_SWITCHES,
    '--headless',
    '--remote-debugging-pipe',
    `--user-data-dir=${join(root, 'profile')}`,
  ];
  const browser = spawn(CHROMIUM, [...args, 'about:blank'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const close = async () => {
    const exited = new Promise((r) => browser.once('exit', r));
    browser.kill();
    await exited;
    await host.stop();
    rmSync(root, { recursive: true, force: true });
  };
  try {
    const pipe = new Pipe(browser.stdio[3] as Writable, browser.stdio[4] as Readable);
    const { targetId } = await pipe.send<{ targetId: string }>('Target.createTarget', { url: host.url });
    const { sessionId } = await pipe.send<{ sessionId: string }>('Target.attachToTarget', { targetId, flatten: true });
    const evaluate: Evaluate = async (expression) => {
      const r = await pipe.send<{
        result: { value: unknown };
        exceptionDetails?: { exception?: { description?: string } };
      }>('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
      if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? 'page error');
      return r.result.value;
    };
    await booted(evaluate);
    // The bundle has no imports or exports of its own: it runs as a plain script, out of the
    // page's content policy's reach as Playwright's script tags are.
    await evaluate(`(() => {\n${script}\n})()`);
    const { processInfo } = await pipe.send<{ processInfo: { type: string; id: number }[] }>(
      'SystemInfo.getProcessInfo',
    );
    return {
      rendererPids: processInfo.filter((p) => p.type === 'renderer').map((p) => p.id),
      collectGarbage: () => pipe.send('HeapProfiler.collectGarbage', {}, sessionId),
      call: (name, ...a) => evaluate(`window.kvPlay[${JSON.stringify(name)}](...${JSON.stringify(a)})`) as never,
      close,
    };
  } catch (e) {
    await close();
    throw e;
  }
}

/** The anonymous resident memory of a process (its heaps and the buffers of its audio system). */
export function anonymousBytes(pid: number): number {
  return Number(/RssAnon:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))![1]) * 1024;
}
