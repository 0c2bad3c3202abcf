// Sound benchmarks in the host's page (browser mode, Chromium): seek-to-sound latency, from `seek`
// while playing to the first sample handed to the audio system, with the chunk cached (target
// 50 ms) and not (target 1.2 × the bare host decode of the same chunk, timed in this run); and the
// memory the chunk cache takes at its full 30 chunks against the bytes of the samples it holds
// (target 1.1×), with and without the host's answers in the way. The memory is measured in a page
// without developer tools recording its network (./support/bare-page.ts says why).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newDraft } from '../ui/model/draft';
import { AUDIO } from '../ui/playback/schedule';
import { ffmpeg } from '../e2e/support/media';
import { anonymousBytes, openBarePage, type BarePage } from './support/bare-page';
import { openPlayPage, type PlayPage } from './support/play-page';
import { median, report } from './support/timing';

const MINUTES = 16;
const SECONDS = MINUTES * 60;
const CACHED_ROUNDS = 40;

function recordingDraft(path: string) {
  const d = newDraft('播放');
  d.materials.push({ id: 'rec', kind: 'audio', name: '录音.m4a', path, size: 1, duration: SECONDS });
  d.audio.push({ id: 'a1', materialId: 'rec', start: 0, in: 0, duration: SECONDS, volume: 1, muted: false });
  return d;
}

type MemoryPage = Pick<BarePage, 'rendererPids' | 'collectGarbage' | 'call'>;

/**
 * The page's memory after a full collection: the anonymous resident memory of the renderer
 * processes (summed, as which of them holds the page is not told; the others stay idle).
 * The audio system keeps a buffer's samples outside the script heap, where the heap counters of
 * the developer tools do not see them.
 */
async function heapBytes(p: MemoryPage): Promise<number> {
  await p.collectGarbage();
  await new Promise((r) => setTimeout(r, 200));
  return p.rendererPids.reduce((sum, pid) => sum + anonymousBytes(pid), 0);
}

type Fill = 'host' | 'page' | 'answers';

/** One fill: what the page grew by, and what it gave back once the fill was dropped. */
async function fillOnce(
  p: MemoryPage,
  path: string,
  how: Fill,
): Promise<{ raw: number; grew: number; returned: number }> {
  const before = await heapBytes(p);
  const raw =
    how === 'answers'
      ? await p.call('answers', path, AUDIO.cacheChunks)
      : await p.call('fill', path, AUDIO.cacheChunks, how);
  const after = await heapBytes(p);
  await p.call('release');
  return { raw, grew: after - before, returned: after - (await heapBytes(p)) };
}

const LABELS: Record<Fill, string> = {
  page: 'chunk cache, samples made in the page',
  host: 'chunk cache, samples from the host',
  answers: 'answers of decode_pcm alone, kept',
};

const mib = (n: number) => `${(n / 2 ** 20).toFixed(1)} MiB`;

function printFill(
  label: string,
  { raw, grew, returned }: { raw: number; grew: number; returned: number },
  target = ', target 1.1',
): void {
  console.log(
    `${label}: page +${mib(grew)} (${mib(returned)} back once dropped), samples ${mib(raw)}, ` +
      `ratio ${(grew / raw).toFixed(3)} (dropped: ${(returned / raw).toFixed(3)})${target}`,
  );
}

async function cacheMemory(path: string): Promise<void> {
  const p = await openBarePage();
  // The cache alone first (no host answers), then as the editor fills it, the first time in this
  // page and again. The answers kept without a cache show the transport's share.
  const rounds: [Fill, string][] = [
    ['page', 'first fill'],
    ['page', 'second fill'],
    ['host', 'first fill'],
    ['host', 'second fill'],
    ['answers', 'after the fills'],
  ];
  try {
    for (const [how, round] of rounds)
      printFill(`${LABELS[how]}, ${AUDIO.cacheChunks} chunks, ${round}`, await fillOnce(p, path, how));
  } finally {
    await p.close();
  }
}

/** The first fill again where Playwright drives the page: what its network recording adds. */
async function recordedFill(p: PlayPage, path: string): Promise<void> {
  const page: MemoryPage = {
    ...p,
    collectGarbage: async () => void (await p.cdp.send('HeapProfiler.collectGarbage')),
  };
  const label = `  for comparison, the first fill from the host under Playwright (the developer tools keep every answer's body)`;
  printFill(label, await fillOnce(page, path, 'host'), " (not the application's figure)");
}

async function seekCached(p: PlayPage): Promise<void> {
  const times: number[] = [];
  // Chunks 0 and 1 are in the cache once playing has begun at 0; the prefetch keeps them there.
  for (let i = 0; i < CACHED_ROUNDS; i++) times.push(await p.call('seek', 1 + (i % 8)));
  report('seek to sound, chunk cached', times, 50);
}

async function seekUncached(p: PlayPage, path: string): Promise<void> {
  const seeks: number[] = [];
  const decodes: number[] = [];
  // Every third chunk from 40 on: never asked for before, and not the neighbour the last seek prefetched.
  for (let k = 40; (k + 1) * AUDIO.chunk < SECONDS; k += 3) {
    seeks.push(await p.call('seek', k * AUDIO.chunk + 2));
    await p.call('settle', path, k + 1);
    decodes.push(await p.call('decode', path, k));
  }
  const ref = median(decodes);
  console.log(`bare decode_pcm of one chunk through the host: median ${ref.toFixed(1)} ms (${decodes.length} chunks)`);
  report('seek to sound, chunk not cached', seeks, 1.2 * ref);
  // Seek and decode of the same chunk side by side, which the machine's changing load spares.
  const paired = median(seeks.map((s, i) => s / decodes[i]!));
  console.log(`  seek / decode of the same chunk: median ${paired.toFixed(3)} (target 1.2)`);
}

const media = mkdtempSync(join(tmpdir(), 'kvcut-play-media-'));
const path = join(media, '录音.m4a');
ffmpeg('-f', 'lavfi', '-i', `sine=f=440:r=48000:d=${SECONDS}`, '-ac', '2', '-c:a', 'aac', '-b:a', '96k', path);
await cacheMemory(path);
const p = await openPlayPage();
try {
  await recordedFill(p, path);
  const state = await p.call('play', recordingDraft(path));
  if (state !== 'running') throw new Error(`sound output is ${state}: nothing would be scheduled`);
  await new Promise((r) => setTimeout(r, 500));
  await seekCached(p);
  await seekUncached(p, path);
} finally {
  await p.close();
  rmSync(media, { recursive: true, force: true });
}
