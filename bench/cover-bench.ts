// Cover benchmark in the host's page (browser mode, Chromium): `writeCoverPng` of a frame cover at
// 1080p (a frame of a 1080p video with a title over it): `renderCover` and the write of cover.png
// through the host, target 150 ms. The frame's cost depends on how far it lies from the last key
// frame, so the video comes twice: with FFmpeg's default key frames (one every 10 s, the frames
// chosen lie 0.5–5 s past it) and with one every second, as phones record.
import { join } from 'node:path';
import type { Draft } from '../ui/model';
import { newDraft } from '../ui/model/draft';
import { defaultTextStyle } from '../ui/model';
import { ffmpeg } from '../e2e/support/media';
import { seedDraft } from '../e2e/support/timeline';
import { draftsDir } from '../e2e/support/drafts';
import { openPlayPage, type PlayPage } from './support/play-page';
import { report } from './support/timing';

const ROUNDS = 20;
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
  for (let i = 0; i < ROUNDS; i++) {
    // A different frame each round, as when the cover's time is moved.
    d.cover = { source: 'frame', time: 0.5 + (i % 10) * 0.5 };
    const t = await p.call('cover', d, dir);
    renders.push(t.render);
    writes.push(t.write);
  }
  report(`renderCover + writeCoverPng of a 1080p frame cover, ${name}`, writes, 150);
  report('  of which renderCover alone', renders, 150);
}

const p = await openPlayPage();
try {
  await bench(p, 'key frames every 10 s', []);
  await bench(p, 'key frames every second', ['-g', '25']);
} finally {
  await p.close();
}
