// Runs inside the page (the real window, or Chromium against browser mode) for
// bench/binary-answers.sh: every way this engine can hand the page the same bytes, alternated in
// one run, against the page's own `invoke`. Results go to the file named in config.json, then the
// page ends the host with exit_app.
import { invoke } from '../../ui/host/invoke';

interface Config {
  results: string;
  big: string; // 10 MB of bytes
  pcm: string; // the decode_pcm answer of `media`, as a file
  media: string;
  start: number;
  duration: number;
  two: string; // a 2-byte file
  rounds: number;
  trivial: number;
  bare: string; // the helper that runs the bare FFmpeg decode and answers its own time
}

type Candidate = () => Promise<ArrayBuffer>;
// A reference that times itself elsewhere (the bare decode in a helper process) and answers ms.
type Reference = () => Promise<number>;

// The window's own scheme, there when the window was started with KVCUT_BENCH_ROUTES.
const binaryRoute = (): string | null => {
  const route = (globalThis as { kvSchemeRoute?: unknown }).kvSchemeRoute;
  return typeof route === 'string' ? route : null;
};

const json = { 'content-type': 'application/json' };
const fileUrl = (p: string) => `/file/${encodeURIComponent(p)}`;

async function bytes(res: Response): Promise<ArrayBuffer> {
  if (!res.ok) throw new Error(`${res.status} ${await res.text()}`);
  return res.arrayBuffer();
}
const getFile =
  (p: string): Candidate =>
  async () =>
    bytes(await fetch(fileUrl(p)));
const loopbackCommand =
  (name: string, args: object, method: string): Candidate =>
  async () =>
    bytes(await fetch(`/ipc/${name}`, { method, headers: json, body: JSON.stringify(args) }));
const schemeCommand =
  (route: string, name: string, args: object): Candidate =>
  async () =>
    bytes(await fetch(route + name, { method: 'POST', body: JSON.stringify(args) }));
const pageCommand =
  (name: 'read_file' | 'decode_pcm', args: object): Candidate =>
  async () =>
    (await invoke(name, args as never)) as ArrayBuffer;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const p99 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.99)]!;

// A cheap fingerprint that still sees a byte moved, lost or changed anywhere.
function fingerprint(buf: ArrayBuffer): string {
  const b = new Uint8Array(buf);
  let h = 2166136261;
  for (let i = 0; i < b.length; i += 1) h = Math.imul(h ^ b[i]!, 16777619);
  return `${b.length}:${h >>> 0}`;
}

const bareDecode =
  (url: string): Reference =>
  async () => {
    const r = (await (await fetch(url)).json()) as { ms?: number; error?: string };
    if (typeof r.ms !== 'number') throw new Error(`bare decode: ${r.error}`);
    return r.ms;
  };

// Each candidate once to check it hands the same bytes, then `rounds` rounds, the order rotated
// every round so that none always meets a warmer cache or a quieter moment. References take their
// turn in the same rotation.
async function compare(set: Record<string, Candidate>, rounds: number, refs: Record<string, Reference> = {}) {
  const prints = new Set<string>();
  for (const n of Object.keys(set)) prints.add(fingerprint(await set[n]!()));
  if (prints.size !== 1) throw new Error(`candidates differ: ${[...prints].join(' ')}`);
  for (const ref of Object.values(refs)) await ref();
  const names = [...Object.keys(set), ...Object.keys(refs)];
  const times: Record<string, number[]> = Object.fromEntries(names.map((n) => [n, []]));
  for (let r = 0; r < rounds; r++) {
    for (let i = 0; i < names.length; i++) {
      const n = names[(i + r) % names.length]!;
      if (refs[n]) {
        times[n]!.push(await refs[n]());
        continue;
      }
      const t = performance.now();
      const buf = await set[n]!();
      times[n]!.push(performance.now() - t);
      if (buf.byteLength === 0) throw new Error(`${n}: empty`);
    }
  }
  return Object.fromEntries(names.map((n) => [n, median(times[n]!)]));
}

// A trivial command against a same-origin fetch of 2 bytes, alternated. The page's clock may be
// coarse (whole milliseconds in WebKit), so its resolution is reported with the figures.
async function trivial(two: string, rounds: number) {
  const floor = async () => {
    if ((await (await fetch(fileUrl(two))).text()) !== 'ok') throw new Error('2-byte answer');
  };
  const command = async () => {
    await invoke('api_base');
  };
  for (let i = 0; i < 100; i++) {
    await floor();
    await command();
  }
  const c: number[] = [];
  const f: number[] = [];
  const time = async (fn: () => Promise<void>, into: number[]) => {
    const t = performance.now();
    await fn();
    into.push(performance.now() - t);
  };
  for (let i = 0; i < rounds; i++) {
    if (i % 2) {
      await time(floor, f);
      await time(command, c);
    } else {
      await time(command, c);
      await time(floor, f);
    }
  }
  // Batches of 20 give a mean per call finer than the clock.
  const batch = async (fn: () => Promise<void>) => {
    const t = performance.now();
    for (let i = 0; i < 20; i++) await fn();
    return (performance.now() - t) / 20;
  };
  // For comparison only: the same command as a POST (the route before), and through the window's
  // scheme.
  const route = binaryRoute();
  const asPost = async () => {
    const res = await fetch('/ipc/api_base', { method: 'POST', headers: json, body: '{}' });
    JSON.parse(await res.text());
  };
  const viaScheme = async () => {
    const res = await fetch(`${route}api_base`, { method: 'POST', body: '{}' });
    JSON.parse(await res.text());
  };
  const cb: number[] = [];
  const fb: number[] = [];
  const sb: number[] = [];
  const pb: number[] = [];
  for (let i = 0; i < 50; i++) {
    cb.push(await batch(command));
    fb.push(await batch(floor));
    pb.push(await batch(asPost));
    if (route !== null) sb.push(await batch(viaScheme));
  }
  const ticks = new Set([...c, ...f].map((x) => Math.round((x % 1) * 1000))).size;
  return {
    command_p50: median(c),
    command_p99: p99(c),
    floor_p50: median(f),
    floor_p99: p99(f),
    command_batch: median(cb),
    floor_batch: median(fb),
    post_batch: median(pb),
    scheme_batch: route !== null ? median(sb) : null,
    clock_fractions: ticks,
  };
}

async function run(cfg: Config) {
  const route = binaryRoute();
  const read = { path: cfg.big };
  const pcm = { path: cfg.media, start: cfg.start, duration: cfg.duration };
  const readSet: Record<string, Candidate> = {
    'read_file (page invoke)': pageCommand('read_file', read),
    'loopback POST /ipc/read_file (before)': loopbackCommand('read_file', read, 'POST'),
    'loopback static GET /file': getFile(cfg.big),
  };
  const pcmSet: Record<string, Candidate> = {
    'decode_pcm (page invoke)': pageCommand('decode_pcm', pcm),
    'loopback POST /ipc/decode_pcm (before)': loopbackCommand('decode_pcm', pcm, 'POST'),
    'loopback static GET /file': getFile(cfg.pcm),
  };
  if (route !== null) {
    readSet['scheme read_file'] = schemeCommand(route, 'read_file', read);
    pcmSet['scheme decode_pcm'] = schemeCommand(route, 'decode_pcm', pcm);
    pcmSet['scheme read_file (same bytes)'] = schemeCommand(route, 'read_file', { path: cfg.pcm });
  }
  return {
    window: route !== null,
    read10mb: await compare(readSet, cfg.rounds),
    pcm: await compare(pcmSet, cfg.rounds, { 'bare decode (same rounds)': bareDecode(cfg.bare) }),
    trivial: await trivial(cfg.two, cfg.trivial),
  };
}

const cfg = (await (await fetch('/config.json')).json()) as Config;
let results: unknown;
try {
  results = await run(cfg);
} catch (e) {
  results = { error: String(e) };
}
await invoke('write_text', { path: cfg.results, content: JSON.stringify(results) });
await invoke('exit_app', { code: 0 });
