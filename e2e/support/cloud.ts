// A real kestavo-cloud for one test file: a fresh data folder, a free port on 127.0.0.1, the
// sign-in codes read back from <data>/sms-codes.txt, operator commands and direct SQL for the few
// states a test cannot wait for (an expired code, an aged token).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const CLOUD_BIN = process.env.KVCLOUD_BIN ?? join(process.cwd(), 'build', 'cloud', 'kestavo-cloud');

export interface Cloud {
  origin: string;
  /** The API base the application is pointed at (KVCUT_API). */
  api: string;
  data: string;
  /** The newest code sent to `phone`, waiting for it to arrive. */
  code(phone: string, after?: number): Promise<string>;
  /** How many codes have been sent so far (to wait for the next one). */
  codesSent(): number;
  admin(...args: string[]): string;
  sql(statement: string): string;
  /** Ends the service at once (SIGKILL), as a crash would. */
  kill(): Promise<void>;
  /** Starts it again on the same data folder and address. */
  restart(): Promise<void>;
  stop(): Promise<void>;
}

function codeLines(data: string): string[] {
  const file = join(data, 'sms-codes.txt');
  return existsSync(file)
    ? readFileSync(file, 'utf8')
        .split('\n')
        .filter((l) => l.trim() !== '')
    : [];
}

/** Starts the service on `data`; resolves with its origin and the process. */
async function spawnCloud(data: string, listen: string): Promise<{ child: ChildProcess; origin: string }> {
  const child: ChildProcess = spawn(CLOUD_BIN, ['--data', data, '--listen', listen, '--quiet'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const origin = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    let err = '';
    child.stderr!.on('data', (d: Buffer) => (err += d.toString()));
    const timer = setTimeout(() => reject(new Error(`kestavo-cloud did not start: ${err}`)), 15_000);
    lines.on('line', (line) => {
      const m = /listening on (http:\/\/\S+)/.exec(line);
      if (!m) return;
      clearTimeout(timer);
      resolve(m[1]!);
    });
    child.once('exit', (code) => reject(new Error(`kestavo-cloud exited with ${code}: ${err}`)));
  });
  return { child, origin };
}

export async function startCloud(config?: object): Promise<Cloud> {
  const root = mkdtempSync(join(tmpdir(), 'kvcloud-e2e-'));
  const data = join(root, 'data');
  execFileSync('mkdir', ['-p', data]);
  if (config) writeFileSync(join(data, 'config.json'), JSON.stringify(config));
  const started = await spawnCloud(data, '127.0.0.1:0');
  const origin = started.origin;
  let child = started.child;
  const reap = () => child.kill('SIGKILL');
  process.once('exit', reap);
  let exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  return {
    origin,
    api: `${origin}/api/cut`,
    data,
    codesSent: () => codeLines(data).length,
    async code(phone, after = 0) {
      for (let i = 0; i < 200; i++) {
        const lines = codeLines(data);
        const mine = lines.slice(after).filter((l) => l.startsWith(`${phone} `));
        if (mine.length > 0) return mine[mine.length - 1]!.split(' ')[1]!;
        await new Promise((r) => setTimeout(r, 50));
      }
      throw new Error(`no code sent to ${phone}`);
    },
    admin: (...args) => execFileSync(CLOUD_BIN, ['--data', data, ...args], { encoding: 'utf8' }),
    sql: (statement) => execFileSync('sqlite3', [join(data, 'kestavo-cloud.db'), statement], { encoding: 'utf8' }),
    async kill() {
      child.kill('SIGKILL');
      await exited;
    },
    async restart() {
      ({ child } = await spawnCloud(data, new URL(origin).host));
      exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
    },
    async stop() {
      child.kill('SIGTERM');
      await exited;
      process.off('exit', reap);
      rmSync(root, { recursive: true, force: true });
    },
  };
}
