// Import of a 1-hour stereo MP3 dropped on the editor, in Chromium against browser mode: from the
// drop event reaching the page to the waveform file written and to the waveform drawn on the
// timeline, against the bare FFmpeg decode of the same file in the same run (rounds paired,
// A B A B…). Target: ratio ≤ 1.2. Also the size of what the page keeps for that waveform (target
// < 10 MB): the waveform and the pyramid of maxima built from it.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync, symlinkSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { HOST_BIN, launchChromium } from '../e2e/support/chromium';
import { createDraft } from '../e2e/support/drafts';
import { injectEvents, type EventInjector } from '../e2e/support/events';
import { startHost } from '../e2e/support/host';
import { ffmpeg } from '../e2e/support/media';
import { booted, openApp } from '../e2e/support/page';
import { countColour } from '../e2e/support/timeline';
import { COLORS } from '../ui/timeline/style';
import { buildPyramid } from '../ui/timeline/peaks';

const TARGET = 1.2;
const ROUNDS = Number(process.env.RUNS ?? 3);
const HOUR_POINTS = 360_000;

const build = resolve(HOST_BIN, '..', '..');
const fixtures = join(build, 'bench-media');
mkdirSync(fixtures, { recursive: true });
const hour = join(fixtures, 'hour.mp3');
if (!existsSync(hour)) {
  console.error('  making hour.mp3…');
  // The same source as the media benchmarks: two tones merged to stereo, 44.1 kHz, 128 kb/s.
  ffmpeg(
    '-f',
    'lavfi',
    '-i',
    'sine=f=220:r=44100:d=3600',
    '-f',
    'lavfi',
    '-i',
    'sine=f=330:r=44100:d=3600',
    '-filter_complex',
    '[0][1]amerge=inputs=2',
    '-c:a',
    'libmp3lame',
    '-b:a',
    '128k',
    `${hour}.part.mp3`,
  );
  execFileSync('mv', [`${hour}.part.mp3`, hour]);
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m]! : (s[m - 1]! + s[m]!) / 2;
}

function ffmpegDecode(): number {
  const t0 = performance.now();
  const run = spawnSync('ffmpeg', [
    '-v',
    'error',
    '-i',
    hour,
    '-vn',
    '-ac',
    '1',
    '-ar',
    '8000',
    '-f',
    's16le',
    '-y',
    '/dev/null',
  ]);
  if (run.status !== 0) throw new Error(`ffmpeg failed: ${run.stderr}`);
  return (performance.now() - t0) / 1000;
}

// The host's own waveform command, alone: separates the page's share from the command's.
function hostWaveform(): number {
  const t0 = performance.now();
  const out = join(fixtures, `wave-${process.pid}.bin`);
  const run = spawnSync(HOST_BIN, ['--call', 'waveform', JSON.stringify({ path: hour, out })], {
    env: { ...process.env, HOME: fixtures },
  });
  if (run.status !== 0) throw new Error(`waveform failed: ${run.stderr}`);
  return (performance.now() - t0) / 1000;
}

function waveFiles(dataDir: string): Map<string, number> {
  const found = new Map<string, number>();
  const drafts = join(dataDir, 'drafts');
  for (const key of existsSync(drafts) ? readdirSync(drafts) : []) {
    const dir = join(drafts, key, 'waveform');
    if (!existsSync(dir)) continue;
    for (const f of readdirSync(dir)) found.set(join(dir, f), statSync(join(dir, f)).size);
  }
  return found;
}

const host = await startHost();
const browser = await launchChromium();
try {
  let events!: EventInjector;
  const page = await openApp(browser, host.url, 'linux', async (p) => void (events = await injectEvents(p, 1000)));
  await booted(page);
  await createDraft(page);
  ffmpegDecode(); // warm the page cache for both sides
  const hostTimes: number[] = [];
  const refTimes: number[] = [];
  const ratios: number[] = [];
  const callTimes: number[] = [];
  const callRatios: number[] = [];
  const drawnTimes: number[] = [];
  const drawnRatios: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    // The reference runs before the host side in odd rounds, after it in even ones.
    const refBefore = round % 2 === 1 ? ffmpegDecode() : 0;
    // A new path each round: the import probes it again and makes a new waveform.
    const link = join(fixtures, `hour-drop-${process.pid}-${round}.mp3`);
    symlinkSync(hour, link);
    const before = waveFiles(host.dataDir);
    await events.send('drag-drop', { paths: [link], x: 0, y: 0 });
    const sent = events.lastServedAt;
    let done = 0;
    while (!done) {
      for (const [file, size] of waveFiles(host.dataDir)) {
        if (!before.has(file) && size >= HOUR_POINTS - 2) done = Date.now();
      }
      if (!done) await new Promise((r) => setTimeout(r, 20));
    }
    // Drawn: the timeline shows waveform pixels (it draws nothing of the kind before).
    const box = (await page.locator('#timeline').boundingBox())!;
    const whole = { x: 0, y: 0, w: box.width, h: box.height };
    while ((await countColour(page, whole, COLORS.wave)) < 50) await new Promise((r) => setTimeout(r, 10));
    drawnTimes.push((Date.now() - sent) / 1000);
    const t = (done - sent) / 1000;
    const ref = refBefore || ffmpegDecode();
    const call = hostWaveform();
    callTimes.push(call);
    callRatios.push(call / ref);
    hostTimes.push(t);
    refTimes.push(ref);
    ratios.push(t / ref);
    drawnRatios.push(drawnTimes.at(-1)! / ref);
    execFileSync('rm', ['-f', link]);
    // Undo the import, so that the next round starts from a timeline without a waveform.
    await page.evaluate(() =>
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true })),
    );
    for (let tries = 0; (await countColour(page, whole, COLORS.wave)) > 0; tries++) {
      if (tries > 500) throw new Error('the undone import still shows a waveform');
      await new Promise((r) => setTimeout(r, 10));
    }
  }
  const r = median(ratios);
  console.log(
    `drop of a 1-hour stereo MP3 → waveform file: ${median(hostTimes).toFixed(3)} s, bare FFmpeg decode ${median(refTimes).toFixed(3)} s, ` +
      `ratio ${r.toFixed(3)} (target ≤ ${TARGET}) over ${ROUNDS} rounds`,
  );
  console.log(
    `drop → waveform drawn on the timeline: ${median(drawnTimes).toFixed(3)} s, ratio ${median(drawnRatios).toFixed(3)} (target ≤ ${TARGET})`,
  );
  const pyramid = buildPyramid(new Uint8Array(HOUR_POINTS));
  const bytes = pyramid.levels.reduce((n, l) => n + l.byteLength, 0);
  console.log(
    `  the page keeps ${(bytes / 1e6).toFixed(2)} MB for the hour's waveform (the points and their pyramid; target < 10 MB)`,
  );
  console.log(
    `  (the waveform command alone, --call: ${median(callTimes).toFixed(3)} s, ratio ${median(callRatios).toFixed(3)})`,
  );
} finally {
  await browser.close();
  await host.stop();
}
