// The subtitles as one timed stream of band-sized pictures: which distinct texts need a picture,
// and the concat list that shows at most one of them at a time. Pure; drawing lives in video.ts.
import type { Cue } from '../model';
import { BLANK_PNG, fixed3 } from './args';

/** Pairs of 0.5 ms or less are dropped: FFmpeg would show them for no frame at all. */
const MIN_PAIR = 0.0005;

/**
 * A picture file is read at 25 frames a second unless told otherwise, and the list's times are
 * then kept in 1/25 s: every cue would start and end up to 40 ms early, a frame off at 30 fps.
 * Read at 1000, the stream keeps the list's milliseconds. It must follow each file: the stream
 * takes its clock from the first file, and a later file on another clock is misread.
 */
const PICTURE_CLOCK = 'option framerate 1000';

export const bandPicture = (n: number): string => `s${String(n).padStart(5, '0')}.png`;

/**
 * The stage shows a cue on every frame whose time falls inside it, while FFmpeg's overlay puts a
 * picture on the output frame nearest its time: up to half a frame early, or a frame late when a
 * short gap rounds away. Moving each time to the first frame that shows it, as a whole millisecond
 * (the list's unit, so durations add up without drift), makes the two agree frame for frame.
 * `offset` is how much later the pictures come in the output than on the timeline (the intro).
 */
export function onFrameGrid(cues: readonly Cue[], fps: number, offset: number): Cue[] {
  const snap = (t: number): number => {
    const frame = Math.ceil((t + offset) * fps - 1e-6);
    return Math.round((frame / fps - offset) * 1000) / 1000;
  };
  return cues.map((c) => ({ ...c, start: snap(c.start), end: snap(c.end) }));
}

export interface BandSchedule {
  /** The cues that can be seen: those starting before the end. */
  shown: Cue[];
  /** Distinct texts in order of first occurrence; text i is drawn as `bandPicture(i)`. */
  texts: string[];
  /** The concat list text. */
  concat: string;
}

export function bandSchedule(cues: readonly Cue[], duration: number): BandSchedule {
  const shown = cues.filter((c) => c.start < duration);
  const names = new Map<string, string>();
  for (const c of shown) if (!names.has(c.text)) names.set(c.text, bandPicture(names.size));
  const pairs: [string, number][] = [];
  let p = 0;
  shown.forEach((cue, i) => {
    const from = Math.max(cue.start, p);
    const next = shown[i + 1];
    const to = Math.min(cue.end, next ? next.start : Infinity, duration);
    if (to <= from) return;
    pairs.push([BLANK_PNG, from - p], [names.get(cue.text)!, to - from]);
    p = to;
  });
  pairs.push([BLANK_PNG, duration - p]);
  const lines = ['ffconcat version 1.0'];
  for (const [file, seconds] of pairs) {
    if (seconds > MIN_PAIR) lines.push(`file ${file}`, PICTURE_CLOCK, `duration ${fixed3(seconds)}`);
  }
  lines.push(`file ${BLANK_PNG}`, PICTURE_CLOCK, '');
  return { shown, texts: [...names.keys()], concat: lines.join('\n') };
}
