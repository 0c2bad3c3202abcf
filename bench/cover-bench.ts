// Cover benchmark in the host's page (browser mode, Chromium): `writeCoverPng` of a frame cover at
// 1080p (a frame of a 1080p video with a title over it): `renderCover` and the write of cover.png
// through the host, target 150 ms. The frame's cost depends on how far it lies from the last key
// frame, so the video comes twice: with FFmpeg's default key frames (one every 10 s, the frames
// chosen lie 0.5–5 s past it) and with one every second, as phones record. In the same rounds the
// cover is drawn with the frame decoded by the host's FFmpeg (`video_frame`) instead of a media
// element, in time and in CPU seconds of browser and host together.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Draft } from '../ui/model';
import { newDraft } from '../ui/model/draft';
import { defaultTextStyle } from '../ui/model';
import { ffmpeg } from '../e2e/support/media';
import { seedDraft } from '../e2e/support/timeline';
import { draftsDir } from '../e2e/support/drafts';
import { openPlayPage, type PlayPage } from './support/play-page';
import { median, report } from './support/timing';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 20);
const SECONDS = 6;

function coverDraft(video: string): Draft {
  const d = newDraft('封面');
  d.export.res = 1080;
  d.materials.push({
    id: 'v',
    kind: 'video',
    name: '片子.mp4',
    path: video,
    size: 1,
    duration: SECONDS,
    width: 1920,
    height: 1080,
    hasAudio: false,
  });
  d.visual.push({
    id: 'v1',
    materialId: 'v',
    start: 0,
    in: 0,
    duration: SECONDS,
    volume: 1,
    muted: false,
    scale: 1,
    x: 0,
    y: 0,
  });
  d.texts.push({ id: 't1', text: '封面标题', start: 0, duration: SECONDS, style: { ...defaultTextStyle(), y: 0.6 } });
  return d;
}

async function bench(p: PlayPage, name: string, gop: string[]): Promise<void> {
  const video = join(p.root, `${name}.mp4`);
  const src = `testsrc2=s=1920x1080:d=${SECONDS}:r=25`;
  ffmpeg('-f', 'lavfi', '-i', src, '-pix_fmt', 'yuv420p', '-c:v', 'libx264', ...gop, video);
  const d = coverDraft(video);
  seedDraft(p.host.dataDir, d);
  const dir = join(draftsDir(p.host.dataDir), d.id);
  const renders: number[] = [];
  const writes: number[] = [];
  const hosts: number[] = [];
  const cpu = { page: 0, host: 0 };
  for (let i = 0; i < ROUNDS; i++) {
    // A different frame each round, as when the cover's time is moved.
    d.cover = { source: 'frame', time: 0.5 + (i % 10) * 0.5 };
    const c0 = await cpuSeconds(p);
    const t = await p.call('cover', d, dir);
    const c1 = await cpuSeconds(p);
    hosts.push(await p.call('coverByHost', d));
    const c2 = await cpuSeconds(p);
    renders.push(t.render);
    writes.push(t.write);
    cpu.page += c1 - c0;
    cpu.host += c2 - c1;
  }
  report(`renderCover + writeCoverPng of a 1080p frame cover, ${name}`, writes, 150);
  report('  of which renderCover alone', renders, 150);
  report("  the cover drawn with the frame decoded by the host's FFmpeg (video_frame)", hosts, 150);
  console.log(
    `  host frame against the media element's: time ratio ${(median(hosts) / median(renders)).toFixed(3)}; ` +
      `CPU of browser and host (with its FFmpeg) for one render: ${((cpu.host / ROUNDS) * 1000).toFixed(0)} ms ` +
      `against ${((cpu.page / ROUNDS / 2) * 1000).toFixed(0)} ms (half of renderCover + writeCoverPng)`,
  );
}

/**
 * CPU seconds spent so far by every process of the browser and by the host with the FFmpeg runs
 * it has waited for: unlike the clock, not stretched by the other work of a shared machine.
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
