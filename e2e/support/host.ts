// Browser mode of the host, started for one test with every per-user folder in a temporary
// directory. The first line it prints is the page's address with its token.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { HOST_BIN } from './chromium';

export interface ServedHost {
  /** The page's first address, token included. */
  url: string;
  /** The application data folder (`$XDG_DATA_HOME/com.kestavo.cut`). */
  dataDir: string;
  /** The host process (benchmarks read its memory). */
  pid: number;
  /** Resolves with the exit status once the process has ended. */
  exited: Promise<number | null>;
  stop(): Promise<void>;
  /** Ends the process at once (SIGKILL), leaving its folders for the next start. */
  kill(): Promise<void>;
}

export interface HostOptions {
  env?: Record<string, string>;
  /** Answers for the native dialogs, one per dialog call. */
  dialogs?: unknown[];
  /** An existing home folder to start in (kept on stop); default: a fresh temporary one. */
  root?: string;
  /** Another host binary than the build's (benchmarks compare two builds). */
  bin?: string;
}

const START_TIMEOUT_MS = 15_000;

function firstLine(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    let stderr = '';
    child.stderr!.on('data', (d: Buffer) => (stderr += d.toString()));
    const timer = setTimeout(() => reject(new Error(`host did not start: ${stderr}`)), START_TIMEOUT_MS);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`host exited with ${code} before serving: ${stderr}`));
    });
  });
}

export async function startHost(options: HostOptions = {}): Promise<ServedHost> {
  const root = options.root ?? mkdtempSync(join(tmpdir(), 'kvcut-e2e-'));
  const removeRoot = () => options.root ?? rmSync(root, { recursive: true, force: true });
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    HOME: root,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    // Nothing of the test may reach the real service.
    KVCUT_API: 'http://127.0.0.1:9/api/cut',
    ...options.env,
  };
  delete env.KVCUT_SELFTEST;
  if (options.dialogs) {
    const script = join(root, 'dialogs.json');
    writeFileSync(script, JSON.stringify(options.dialogs));
    env.KVCUT_DIALOG_SCRIPT = script;
  }
  const child = spawn(options.bin ?? HOST_BIN, ['--serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  // A host must never outlive the test run, whatever way the run ends.
  const reap = () => child.kill('SIGKILL');
  process.once('exit', reap);
  let url: string;
  try {
    url = await firstLine(child);
  } catch (err) {
    child.kill('SIGKILL');
    removeRoot();
    throw err;
  }
  return {
    url,
    dataDir: join(root, 'data', 'com.kestavo.cut'),
    pid: child.pid!,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      process.off('exit', reap);
      removeRoot();
    },
    async kill() {
      child.kill('SIGKILL');
      await exited;
      process.off('exit', reap);
    },
  };
}
