// Sound benchmarks in the host's page (browser mode, Chromium): seek-to-sound latency, from `seek`
// while playing to the first sample handed to the audio system, with the chunk cached (target
// 50 ms) and not (target 1.2 × the bare host decode of the same chunk, timed in this run); and the
// heap the chunk cache takes at its full 30 chunks against the bytes of the samples it holds
// (target 1.1×), with and without the host's answers in the way.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { newDraft } from '../ui/model/draft';
import { AUDIO } from '../ui/playback/schedule';
import { ffmpeg } from '../e2e/support/media';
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

/**
 * The page's memory after a full collection: the anonymous resident memory of the renderer
 * processes (summed, as which of them holds the page is not told; the others stay idle).
 * The audio system keeps a buffer's samples outside the script heap, where the heap counters of
 * the developer tools do not see them.
 */
async function heapBytes(p: PlayPage): Promise<number> {
  await p.cdp.send('HeapProfiler.collectGarbage');
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  let sum = 0;
  for (const pid of p.rendererPids) {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    sum += Number(/RssAnon:\s+(\d+) kB/.exec(status)![1]) * 1024;
  }
  return sum;
}

type Fill = 'host' | 'page' | 'answers';

/** One fill: what the page grew by, and what it gave back once the fill was dropped. */
async function fillOnce(
  p: PlayPage,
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

async function cacheMemory(p: PlayPage, path: string): Promise<void> {
  const mib = (n: number) => `${(n / 2 ** 20).toFixed(1)} MiB`;
  // The cache alone first (no host answers), then as the editor fills it. The first fill from the
  // host also leaves the allocators holding what the transport used for the answers; the second
  // one reuses that memory. The answers kept without a cache show the transport's share.
  const rounds: [Fill, string][] = [
    ['page', 'first fill'],
    ['page', 'second fill'],
    ['host', 'first fill'],
    ['host', 'second fill'],
    ['answers', 'after the fills'],
  ];
  for (const [how, round] of rounds) {
    const { raw, grew, returned } = await fillOnce(p, path, how);
    console.log(
      `${LABELS[how]}, ${AUDIO.cacheChunks} chunks, ${round}: page +${mib(grew)} (${mib(returned)} back once dropped), ` +
        `samples ${mib(raw)}, ratio ${(grew / raw).toFixed(3)} (dropped: ${(returned / raw).toFixed(3)}), target 1.1`,
    );
  }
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

const p = await openPlayPage();
try {
  const path = join(p.root, '录音.m4a');
  ffmpeg('-f', 'lavfi', '-i', `sine=f=440:r=48000:d=${SECONDS}`, '-ac', '2', '-c:a', 'aac', '-b:a', '96k', path);
  await cacheMemory(p, path);
  const state = await p.call('play', recordingDraft(path));
  if (state !== 'running') throw new Error(`sound output is ${state}: nothing would be scheduled`);
  await new Promise((r) => setTimeout(r, 500));
  await seekCached(p);
  await seekUncached(p, path);
} finally {
  await p.close();
}
