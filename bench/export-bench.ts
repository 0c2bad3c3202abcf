// Export of 60 s of 720p: an image, 1,000 cues with 600 distinct texts, one recording. The whole
// export through the dialog against the same FFmpeg command run alone in the same session; the
// band pictures' render time; FFmpeg's speed in multiples of real time.
import { spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from '../e2e/support/chromium';
import { row } from '../e2e/support/drafts';
import { startHost } from '../e2e/support/host';
import { ffmpeg } from '../e2e/support/media';
import { booted, openApp } from '../e2e/support/page';
import { bandParts, bandSchedule } from '../ui/export/bands';
import { draftJson, newDraft } from '../ui/model/draft';
import type { Cue } from '../ui/model/types';
import { profilePage } from './support/profile';

const SECONDS = 60;
const CUES = 1_000;
const DISTINCT = 600;
const TARGET_RATIO = 1.05;
const TARGET_RENDER_MS = 2_000;

const media = mkdtempSync(join(tmpdir(), 'kvcut-export-bench-'));
const out = join(media, 'out');
mkdirSync(out);
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=1280x720', '-frames:v', '1', join(media, 'pic.png'));
ffmpeg(
  '-f',
  'lavfi',
  '-i',
  `sine=frequency=330:duration=${SECONDS}`,
  '-ac',
  '2',
  '-b:a',
  '192k',
  join(media, 'rec.mp3'),
);

const cues: Cue[] = Array.from({ length: CUES }, (_, i) => ({
  id: `c${i}`,
  start: (i * SECONDS) / CUES,
  end: ((i + 0.9) * SECONDS) / CUES,
  text: `第 ${i % DISTINCT} 句：字幕校对的样例文字`,
}));

/**
 * The parts of the subtitle list that the export handed over through FIFOs, written as plain
 * files with the same text: FFmpeg alone reads exactly what FFmpeg in the export read.
 */
function partsAsFiles(folder: string): number {
  let n = 0;
  for (const part of bandParts(bandSchedule(cues, SECONDS)).parts) {
    const path = join(folder, part.name);
    if (!existsSync(path) || !lstatSync(path).isFIFO()) continue;
    rmSync(path);
    writeFileSync(path, part.text);
    n++;
  }
  return n;
}

function seed(dataDir: string): void {
  const d = newDraft('导出基准');
  d.materials.push(
    {
      id: 'p',
      kind: 'image',
      name: 'pic.png',
      path: join(media, 'pic.png'),
      size: 1,
      duration: 0,
      width: 1280,
      height: 720,
    },
    { id: 'r', kind: 'audio', name: 'rec.mp3', path: join(media, 'rec.mp3'), size: 1, duration: SECONDS },
  );
  d.visual.push({
    id: 'v',
    materialId: 'p',
    start: 0,
    in: 0,
    duration: SECONDS,
    volume: 1,
    muted: false,
    scale: 1,
    x: 0,
    y: 0,
  });
  d.audio.push({ id: 'a', materialId: 'r', start: 0, in: 0, duration: SECONDS, volume: 1, muted: false });
  d.cues.push(...cues);
  Object.assign(d.export, {
    res: 720,
    fps: 30,
    bitrate: 'recommended',
    video: true,
    audio: false,
    subtitles: false,
    lastDir: out,
  });
  d.coverIntro = false;
  const dir = join(dataDir, 'drafts', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'draft.json'), draftJson(d));
}

interface Finished {
  /** Absent from builds that draw every picture before FFmpeg starts. */
  startMs?: number;
  renderMs: number;
  ffmpegMs: number;
  pngCount: number;
  args: string[];
}

const host = await startHost();
const browser = await launchChromium();
try {
  seed(host.dataDir);
  const page = await openApp(browser, host.url, 'linux');
  await booted(page);
  // Keep the pictures and the list so the same command can run alone afterwards.
  await page.route('**/ipc/remove_temp_dir', (r) =>
    r.fulfill({ status: 200, contentType: 'application/json', body: 'null' }),
  );
  await row(page, '导出基准').click();
  await page.waitForSelector('#editor:not([hidden])');
  await page.click('#btn-export');
  await page.waitForSelector('#dlg-export[open].m-form');
  // Timed in the page, from the click to the result: what the user waits for, without the
  // test driver's own round trips.
  const finished = page.evaluate(
    () =>
      new Promise<{ r: Finished; ms: number }>((resolve) => {
        let clickedAt = 0;
        document.getElementById('ex-go')!.addEventListener('click', () => (clickedAt = performance.now()), {
          capture: true,
          once: true,
        });
        document.addEventListener(
          'export-finished',
          (e) => resolve({ r: (e as CustomEvent<Finished>).detail, ms: performance.now() - clickedAt }),
          { once: true },
        );
      }),
  );
  const profiler = await profilePage(page);
  await page.click('#ex-go');
  const { r, ms: totalMs } = await finished;
  await profiler.stop();
  // The same command alone, into another file.
  const args = [...r.args.slice(0, -1), join(media, 'alone.mp4')];
  const list = args[args.findIndex((a) => a.endsWith('subs.ffconcat'))]!;
  const fifos = partsAsFiles(join(list, '..'));
  const t1 = Date.now();
  const alone = spawnSync('ffmpeg', args, { stdio: 'ignore' });
  const aloneMs = Date.now() - t1;
  if (alone.status !== 0) throw new Error(`ffmpeg alone exited with ${alone.status}`);
  console.log(
    `export 60 s 720p, ${CUES} cues / ${DISTINCT} texts: ${totalMs.toFixed(0)} ms, FFmpeg alone ${aloneMs} ms, ratio ${(totalMs / aloneMs).toFixed(3)} (target ${TARGET_RATIO})`,
  );
  console.log(
    `band pictures: ${r.pngCount} in renderMs ${r.renderMs.toFixed(0)} ms (target ${TARGET_RENDER_MS} ms, ratio ${(r.renderMs / TARGET_RENDER_MS).toFixed(3)})`,
  );
  console.log(
    `FFmpeg speed: ${((SECONDS * 1000) / r.ffmpegMs).toFixed(2)}× real time in the export, ${((SECONDS * 1000) / aloneMs).toFixed(2)}× alone`,
  );
  // Where the time above FFmpeg alone goes: before FFmpeg starts, FFmpeg's own run being slower
  // inside the export (pictures drawn beside it included), and the job's steps around the video
  // command. A build that draws every picture first starts FFmpeg once they are written.
  const startMs = r.startMs ?? r.renderMs;
  const around = totalMs - startMs - r.ffmpegMs;
  console.log(
    `over FFmpeg alone: ${(totalMs - aloneMs).toFixed(0)} ms = before FFmpeg ${startMs.toFixed(0)} + FFmpeg run ${(r.ffmpegMs - aloneMs).toFixed(0)} + around the video command ${around.toFixed(0)} (list parts through FIFOs: ${fifos})`,
  );
} finally {
  await browser.close();
  await host.stop();
}
