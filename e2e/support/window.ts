// The real WebKitGTK window under a private Xvfb display, its sound going to a private null sink,
// driven the way a person would: real pointer and keys through XTEST (xdotool), and a small driver
// script added to a copy of the built page that runs the test's functions inside the webview and
// answers over a loopback server of the test's own.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import type { Page } from 'playwright-core';
import { HOST_BIN } from './chromium';

const ROOT = process.cwd();
const WINDOW_LIB = join(ROOT, 'e2e', 'window', 'lib.sh');
const NULL_SINK = join(ROOT, 'e2e', 'window', 'null-sink.sh');

export interface Recording {
  /** Ends the recording: 48 kHz stereo s16le samples, interleaved. */
  stop(): Promise<Int16Array>;
}

export interface WindowApp {
  root: string;
  dataDir: string;
  /** Runs `fn(arg)` inside the webview and resolves with its (JSON) result. */
  run<T, A = undefined>(fn: (arg: A) => T | Promise<T>, arg?: A): Promise<T>;
  /** Runs `fn(arg)` in the webview until it returns something truthy. */
  waitFor<T, A = undefined>(fn: (arg: A) => T | Promise<T>, arg?: A, timeoutMs?: number): Promise<NonNullable<T>>;
  /** A real click at the middle of the first element matching `selector` (or at a page point). */
  click(target: string | { x: number; y: number }): Promise<void>;
  /** Real key strokes, in xdotool's names ("space", "ctrl+z", "Down"). */
  key(...keys: string[]): void;
  /** Sets the window's size in pixels, as a window manager would. */
  resize(width: number, height: number): void;
  /** Types text through the keyboard. */
  type(text: string): void;
  /** The window's pixels as a PNG file. */
  screenshot(path: string): void;
  /** The whole display as a PNG file (the native dialogs are windows of their own). */
  screen(path: string): void;
  /**
   * Answers the native file chooser that `open` brings up with `path`, typed into its location
   * field as a person would.
   */
  chooseFile(open: () => Promise<void>, path: string): Promise<void>;
  /** For helpers written against Playwright's page: the same as `run`. */
  evaluate: Page['evaluate'];
  /** Records what reaches the null sink from now on. */
  record(): Recording;
  stop(): Promise<void>;
}

interface Command {
  id: number;
  fn: string;
  arg: unknown;
  done: (answer: { ok?: unknown; err?: string }) => void;
}

// Started on load; one command at a time, each evaluated as a function of its argument.
const DRIVER = (base: string): string => `<script>
(async () => {
  const base = ${JSON.stringify(base)};
  for (;;) {
    let cmd;
    try {
      const r = await fetch(base + '/next', { cache: 'no-store' });
      if (r.status !== 200) continue;
      cmd = await r.json();
    } catch { await new Promise((r) => setTimeout(r, 200)); continue; }
    let answer;
    try { answer = { ok: await (0, eval)('(' + cmd.fn + ')')(cmd.arg) }; }
    catch (e) { answer = { err: String((e && e.stack) || e) }; }
    await fetch(base + '/done/' + cmd.id, { method: 'POST', body: JSON.stringify(answer ?? null) }).catch(() => {});
  }
})();
</script>`;

class Driver {
  private queue: Command[] = [];
  private waiting: ServerResponse | null = null;
  private pending = new Map<number, Command>();
  private nextId = 1;
  private connected!: () => void;
  readonly ready = new Promise<void>((r) => (this.connected = r));
  readonly server: Server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.url === '/next') {
      this.connected();
      this.waiting?.writeHead(204).end();
      this.waiting = res;
      req.on('close', () => this.waiting === res && (this.waiting = null));
      this.flush();
      return;
    }
    const id = Number(/^\/done\/(\d+)$/.exec(req.url ?? '')?.[1]);
    let body = '';
    req.on('data', (d: Buffer) => (body += d.toString()));
    req.on('end', () => {
      res.writeHead(204).end();
      const cmd = this.pending.get(id);
      this.pending.delete(id);
      cmd?.done(JSON.parse(body || 'null') ?? {});
    });
  });

  private flush(): void {
    const cmd = this.waiting && this.queue.shift();
    if (!cmd) return;
    this.pending.set(cmd.id, cmd);
    this.waiting!.writeHead(200, { 'content-type': 'application/json' }).end(
      JSON.stringify({ id: cmd.id, fn: cmd.fn, arg: cmd.arg ?? null }),
    );
    this.waiting = null;
  }

  send(fn: string, arg: unknown): Promise<unknown> {
    return new Promise((resolve, reject) => {
      this.queue.push({
        id: this.nextId++,
        fn,
        arg,
        done: (a) => (a.err !== undefined ? reject(new Error(`in the window: ${a.err}`)) : resolve(a.ok)),
      });
      this.flush();
    });
  }

  async listen(): Promise<string> {
    await new Promise<void>((r) => this.server.listen(0, '127.0.0.1', r));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }
}

/** Starts a child and resolves with the lines it prints before `marker`. */
function linesUntil(child: ChildProcess, marker: string, what: string): Promise<string[]> {
  return new Promise((resolve, reject) => {
    const lines: string[] = [];
    let stderr = '';
    child.stderr?.on('data', (d: Buffer) => (stderr += d.toString()));
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${stderr}`)), 15_000);
    createInterface({ input: child.stdout! }).on('line', (line) => {
      if (line !== marker) return void lines.push(line);
      clearTimeout(timer);
      resolve(lines);
    });
    child.once('exit', () => reject(new Error(`${what} ended at start: ${stderr}`)));
  });
}

async function startDisplay(): Promise<{ display: string; xvfb: ChildProcess }> {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10_000);
    (xvfb.stdio[3] as NodeJS.ReadableStream).once('data', (d: Buffer) => {
      clearTimeout(timer);
      resolve(`:${d.toString().trim()}`);
    });
  });
  return { display, xvfb };
}

// The sink lives as long as this child's standard input stays open.
async function startSink(): Promise<{ env: Record<string, string>; sink: ChildProcess }> {
  const script = `source '${NULL_SINK}' && kv_null_sink_start || exit 1
    env | grep -E '^(PULSE_SERVER|XDG_RUNTIME_DIR|PULSE_CLIENTCONFIG|KV_SINK_MONITOR)='
    echo READY; cat >/dev/null; kv_null_sink_stop`;
  const sink = spawn('bash', ['-c', script], { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = await linesUntil(sink, 'READY', 'the null sink');
  return { env: Object.fromEntries(lines.map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)])), sink };
}

function windowGeometry(env: NodeJS.ProcessEnv): { id: string; x: number; y: number } {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { env }).toString();
  const id = tree
    .split('\n')
    .find((l) => l.includes('"澄岚剪辑"'))!
    .trim()
    .split(/\s+/)[0]!;
  const info = execFileSync('xwininfo', ['-id', id], { env }).toString();
  const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)![1]);
  return { id, x: num('Absolute upper-left X'), y: num('Absolute upper-left Y') };
}

export interface WindowOptions {
  /** Files to place in the sandbox before the start, by path below its root. */
  prepare?: (root: string, dataDir: string) => void;
}

export async function startWindow(options: WindowOptions = {}): Promise<WindowApp> {
  const root = mkdtempSync(join(tmpdir(), 'kvcut-window-'));
  const dataDir = join(root, 'data', 'com.kestavo.cut');
  mkdirSync(dataDir, { recursive: true });
  options.prepare?.(root, dataDir);
  const driver = new Driver();
  const base = await driver.listen();
  const ui = join(root, 'ui');
  cpSync(join(ROOT, 'ui', 'dist'), ui, { recursive: true });
  const index = join(ui, 'index.html');
  writeFileSync(index, readFileSync(index, 'utf8').replace('</body>', `${DRIVER(base)}</body>`));

  const { display, xvfb } = await startDisplay();
  const { env: sinkEnv, sink } = await startSink();
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    ...sinkEnv,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    HOME: root,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    KVCUT_UI_DIR: ui,
    KVCUT_API: 'http://127.0.0.1:9/api/cut',
  };
  for (const name of ['KVCUT_SELFTEST', 'WAYLAND_DISPLAY', 'KVCUT_DIALOG_SCRIPT']) delete env[name];
  let stderr = '';
  const app = spawn(HOST_BIN, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  app.stderr!.on('data', (d: Buffer) => (stderr += d.toString()));
  const exited = new Promise<void>((r) => app.once('exit', () => r()));
  const reap = () => [app, xvfb, sink].forEach((c) => c.kill('SIGKILL'));
  process.once('exit', reap);
  const stop = async () => {
    app.kill('SIGTERM');
    await exited;
    sink.stdin!.end();
    await new Promise<void>((r) => (sink.exitCode !== null ? r() : sink.once('exit', () => r())));
    xvfb.kill('SIGTERM');
    driver.server.closeAllConnections();
    driver.server.close();
    process.off('exit', reap);
    rmSync(root, { recursive: true, force: true });
  };
  const started = await Promise.race([driver.ready.then(() => true), exited.then(() => false)]);
  if (!started) {
    await stop();
    throw new Error(`the window ended at start: ${stderr}`);
  }
  const x = (...args: string[]) => execFileSync('xdotool', args, { env });
  let geometry = windowGeometry(env);
  x('windowfocus', '--sync', geometry.id);

  const screen = (path: string) =>
    void execFileSync(
      'ffmpeg',
      ['-v', 'error', '-y', '-f', 'x11grab', '-draw_mouse', '0', '-i', display, '-frames:v', '1', path],
      {
        env,
      },
    );
  const run = <T, A>(fn: (arg: A) => T | Promise<T>, arg?: A) => driver.send(fn.toString(), arg) as Promise<T>;
  return {
    root,
    dataDir,
    run,
    evaluate: run as unknown as Page['evaluate'],
    async waitFor(fn, arg, timeoutMs = 15_000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const got = await run(fn, arg);
        if (got) return got as NonNullable<typeof got>;
        if (Date.now() > end) throw new Error(`timed out waiting in the window for ${fn.toString()}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    async click(target) {
      const point =
        typeof target === 'string'
          ? await run((sel: string) => {
              const el = document.querySelector(sel);
              if (!el) throw new Error(`no ${sel}`);
              const r = el.getBoundingClientRect();
              return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
            }, target)
          : target;
      x('mousemove', String(Math.round(geometry.x + point.x)), String(Math.round(geometry.y + point.y)), 'click', '1');
    },
    resize(width, height) {
      x('windowsize', '--sync', geometry.id, String(width), String(height));
      geometry = windowGeometry(env);
    },
    key: (...keys) => void x('key', '--delay', '30', ...keys),
    type: (text) => void x('type', '--delay', '20', text),
    screenshot(path) {
      execFileSync('bash', ['-c', `source '${WINDOW_LIB}' && kv_screenshot "$1"`, 'shot', path], { env });
    },
    screen,
    async chooseFile(open, path) {
      const windows = () =>
        x('search', '--onlyvisible', '--maxdepth', '1', '--name', '.*').toString().split('\n').length;
      const before = windows();
      await open();
      const end = Date.now() + 15_000;
      while (windows() <= before) {
        if (Date.now() > end) throw new Error('no file chooser came up');
        await new Promise((r) => setTimeout(r, 100));
      }
      await new Promise((r) => setTimeout(r, 500)); // its first paint, before it takes keys
      // xdotool types a character outside the keyboard map by remapping a key for it, and now and
      // then one is lost, as is a Return taken by the field's completion: the path is typed again
      // until the chooser goes.
      for (let tries = 0; windows() > before; tries++) {
        if (tries === 5) {
          screen(join(artefactDir(), 'window-chooser-stuck.png'));
          throw new Error('the file chooser stayed open (its picture: window-chooser-stuck.png)');
        }
        x('key', 'ctrl+l', 'ctrl+a', 'BackSpace');
        x('type', '--delay', '40', path);
        await new Promise((r) => setTimeout(r, 400));
        x('key', 'Return');
        await new Promise((r) => setTimeout(r, 1500));
      }
    },
    record() {
      const rec = spawn(
        'parec',
        ['-d', sinkEnv.KV_SINK_MONITOR!, '--format=s16le', '--channels=2', '--rate=48000', '--latency-msec=20'],
        { env, stdio: ['ignore', 'pipe', 'ignore'] },
      );
      const chunks: Buffer[] = [];
      rec.stdout!.on('data', (d: Buffer) => chunks.push(d));
      return {
        async stop() {
          const ended = new Promise<void>((r) => rec.once('exit', () => r()));
          rec.kill('SIGTERM');
          await ended;
          const bytes = Buffer.concat(chunks);
          return new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2));
        },
      };
    },
    stop,
  };
}

/** Peak level (dBFS) of each `windowMs` slice of an interleaved 48 kHz stereo recording. */
export function peaksDb(samples: Int16Array, windowMs = 100): number[] {
  const step = Math.round((48_000 * windowMs) / 1000) * 2;
  const out: number[] = [];
  for (let i = 0; i < samples.length; i += step) {
    let peak = 0;
    for (let j = i; j < Math.min(samples.length, i + step); j++) peak = Math.max(peak, Math.abs(samples[j]!));
    out.push(peak === 0 ? -Infinity : 20 * Math.log10(peak / 32768));
  }
  return out;
}

/** Where screenshots are kept for the eye (the same folder as the browser tests' pictures). */
export function artefactDir(): string {
  const dir = process.env.KVCUT_SCREENSHOTS ?? join(ROOT, 'e2e', 'artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Opens a stored draft from the library with a real click on its row, keys then going to the page. */
export async function openDraft(win: WindowApp, name: string): Promise<void> {
  await win.waitFor(() => document.body.dataset.booted === 'true');
  const point = await win.waitFor((wanted: string) => {
    const cell = [...document.querySelectorAll('#draft-rows .row-name')].find((c) => c.textContent === wanted);
    const r = cell?.getBoundingClientRect();
    return r && r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;
  }, name);
  await win.click(point!);
  await win.waitFor(() => !document.getElementById('editor')!.hidden);
  const stage = await win.run(() => {
    const r = document.getElementById('stage-wrap')!.getBoundingClientRect();
    return { x: r.x + 2, y: r.y + 2 };
  });
  await win.click(stage);
}
