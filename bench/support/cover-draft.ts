// The cover benchmarks' draft and its rounds, shared by the browser-mode run (bench/cover.sh) and
// the run in the real window (bench/window-cover.sh).
import type { Draft } from '../../ui/model';
import { newDraft } from '../../ui/model/draft';
import { defaultTextStyle } from '../../ui/model';

/** Length of the benchmark's video. */
export const COVER_SECONDS = 6;
/** How far `writeCoverPng` moves the cover's time on after `renderCover`. */
export const COVER_STEP = 0.25;

/** A 1080p draft whose frame cover is a frame of `video` (1920 × 1080) with a title over it. */
export function coverDraft(video: string): Draft {
  const d = newDraft('封面');
  d.export.res = 1080;
  d.materials.push({
    id: 'v',
    kind: 'video',
    name: '片子.mp4',
    path: video,
    size: 1,
    duration: COVER_SECONDS,
    width: 1920,
    height: 1080,
    hasAudio: false,
  });
  d.visual.push({
    id: 'v1',
    materialId: 'v',
    start: 0,
    in: 0,
    duration: COVER_SECONDS,
    volume: 1,
    muted: false,
    scale: 1,
    x: 0,
    y: 0,
  });
  d.texts.push({
    id: 't1',
    text: '封面标题',
    start: 0,
    duration: COVER_SECONDS,
    style: { ...defaultTextStyle(), y: 0.6 },
  });
  return d;
}

/**
 * Round `i`'s cover time: a quarter second on per render, a half second per round (one
 * `renderCover` and one `writeCoverPng`), back to the start after 5 s, as in the cover dialog.
 */
export function coverTime(i: number): number {
  return 0.5 + (i % 10) * 0.5;
}
