// Cover benchmark in the host's page (browser mode, Chromium): `writeCoverPng` of a frame cover at
// 1080p (a frame of a 1080p video with a title over it): `renderCover` and the write of cover.png
// through the host, target 150 ms. The frame's cost depends on how far it lies from the last key
// frame, so the video comes twice: with FFmpeg's default key frames (one every 10 s, the frames
// chosen lie 0.5–5 s past it) and with one every second, as phones record. Each round moves the
// cover's time on by a quarter second per render (and back to the start after 5 s), as in the
// cover dialog. The reference, in the same rounds: the cover drawn with the frame of a media
// element, as before the host decoded it, in time and in CPU seconds of browser and host together.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ffmpeg } from '../e2e/support/media';
import { seedDraft } from '../e2e/support/timeline';
import { draftsDir } from '../e2e/support/drafts';
import { openPlayPage, type PlayPage } from './support/play-page';
import { median, report } from './support/timing';
import { COVER_SECONDS, coverDraft, coverTime } from './support/cover-draft';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 20);

async function bench(p: PlayPage, name: string, gop: string[]): Promise<void> {
  const video = join(p.root, `${name}.mp4`);
  const src = `testsrc2=s=1920x1080:d=${COVER_SECONDS}:r=25`;
  ffmpeg('-f', 'lavfi', '-i', src, '-pix_fmt', 'yuv420p', '-c:v', 'libx264', ...gop, video);
  const d = coverDraft(video);
  seedDraft(p.host.dataDir, d);
  const dir = join(draftsDir(p.host.dataDir), d.id);
  const renders: number[] = [];
  const writes: number[] = [];
  const elements: number[] = [];
  const cpu = { host: 0, element: 0 };
  for (let i = 0; i < ROUNDS; i++) {
    d.cover = { source: 'frame', time: coverTime(i) };
    const c0 = await cpuSeconds(p);
    const t = await p.call('cover', d, dir);
    const c1 = await cpuSeconds(p);
    elements.push(await p.call('coverByElement', d));
    const c2 = await cpuSeconds(p);
    renders.push(t.render);
    writes.push(t.write);
    cpu.host += c1 - c0;
    cpu.element += c2 - c1;
  }
  report(`renderCover + writeCoverPng of a 1080p frame cover, ${name}`, writes, 150);
  report('  of which renderCover alone', renders, 150);
  report('  reference: the cover drawn with the frame of a media element', elements, 150);
  console.log(
    `  renderCover (host's frame) against the reference: time ratio ${(median(renders) / median(elements)).toFixed(3)}; ` +
      `CPU of browser and host for one render: ${((cpu.host / ROUNDS / 2) * 1000).toFixed(0)} ms ` +
      `(half of renderCover + writeCoverPng) against ${((cpu.element / ROUNDS) * 1000).toFixed(0)} ms`,
  );
}

/**
 * CPU seconds spent so far by every process of the browser and by the host (its decoding threads
 * and any FFmpeg runs it has waited for): unlike the clock, not stretched by the other work of a
 * shared machine.
 */
async function cpuSeconds(p: PlayPage): Promise<number> {
  const { processInfo } = (await p.browserCdp.send('SystemInfo.getProcessInfo')) as {
    processInfo: { cpuTime: number }[];
  };
  const fields = readFileSync(`/proc/${p.host.pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
  // utime, stime, cutime, cstime: fields 14–17 of the line, 12–15 after the name.
  const ticks = [11, 12, 13, 14].reduce((sum, i) => sum + Number(fields[i]), 0);
  return processInfo.reduce((sum, q) => sum + q.cpuTime, 0) + ticks / 100;
}

const p = await openPlayPage();
try {
  await bench(p, 'key frames every 10 s', []);
  await bench(p, 'key frames every second', ['-g', '25']);
} finally {
  await p.close();
}
