// The subtitles as one timed stream of band-sized pictures: which distinct texts need a picture,
// and the concat list that shows at most one of them at a time. Pure; drawing lives in video.ts.
import type { Cue } from '../model';
import { BLANK_PNG, fixed3, introSeconds } from './args';
import type { ExportPlan } from './plan';

/** Pairs of 0.5 ms or less are dropped: FFmpeg would show them for no frame at all. */
const MIN_PAIR = 0.0005;

/**
 * A picture file is read at 25 frames a second unless told otherwise, and the list's times are
 * then kept in 1/25 s: every cue would start and end up to 40 ms early, a frame off at 30 fps.
 * Read at 1000, the stream keeps the list's milliseconds. It must follow each file: the stream
 * takes its clock from the first file, and a later file on another clock is misread.
 */
const PICTURE_CLOCK = 'option framerate 1000';
const HEADER = 'ffconcat version 1.0';

export const bandPicture = (n: number): string => `s${String(n).padStart(5, '0')}.png`;
export const bandPart = (n: number): string => `part${String(n).padStart(3, '0')}.ffconcat`;

/** One line pair of the list: a picture (band picture `picture`, or -1 for the blank) and its time. */
export interface BandEntry {
  picture: number;
  /** Whole milliseconds, exactly as the list writes them. */
  ms: number;
}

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

/** The schedule of a plan's cues, on its frames. */
export function planSchedule(plan: Pick<ExportPlan, 'cues' | 'fps' | 'duration' | 'intro'>): BandSchedule {
  return bandSchedule(onFrameGrid(plan.cues, plan.fps, introSeconds(plan)), plan.duration);
}

export interface BandSchedule {
  /** The cues that can be seen: those starting before the end. */
  shown: Cue[];
  /** Distinct texts in order of first occurrence; text i is drawn as `bandPicture(i)`. */
  texts: string[];
  /** Every timed picture in order; the closing blank is not among them. */
  entries: BandEntry[];
  /** The concat list text. */
  concat: string;
}

const fileOf = (picture: number): string => (picture < 0 ? BLANK_PNG : bandPicture(picture));

function entryLines(entries: readonly BandEntry[]): string[] {
  return entries.flatMap((e) => [`file ${fileOf(e.picture)}`, PICTURE_CLOCK, `duration ${fixed3(e.ms / 1000)}`]);
}

const CLOSING = [`file ${BLANK_PNG}`, PICTURE_CLOCK, ''];

export function bandSchedule(cues: readonly Cue[], duration: number): BandSchedule {
  const shown = cues.filter((c) => c.start < duration);
  const numbers = new Map<string, number>();
  for (const c of shown) if (!numbers.has(c.text)) numbers.set(c.text, numbers.size);
  const entries: BandEntry[] = [];
  const push = (picture: number, seconds: number) => {
    if (seconds > MIN_PAIR) entries.push({ picture, ms: Math.round(Number(fixed3(seconds)) * 1000) });
  };
  let p = 0;
  shown.forEach((cue, i) => {
    const from = Math.max(cue.start, p);
    const next = shown[i + 1];
    const to = Math.min(cue.end, next ? next.start : Infinity, duration);
    if (to <= from) return;
    push(-1, from - p);
    push(numbers.get(cue.text)!, to - from);
    p = to;
  });
  push(-1, duration - p);
  const concat = [HEADER, ...entryLines(entries), ...CLOSING].join('\n');
  return { shown, texts: [...numbers.keys()], entries, concat };
}

/** A piece of the list: its file name, its text, and how many band pictures it may name. */
export interface BandPart {
  name: string;
  text: string;
  /** Pictures 0 … pictures − 1 cover every picture this part and those before it name. */
  pictures: number;
}

export interface BandParts {
  /** The list FFmpeg is given: the parts in order, each for exactly its time, then the blank. */
  top: string;
  parts: BandPart[];
}

/** Pictures the first part may name; each later part may name twice as many new ones. */
export const FIRST_PART_PICTURES = 8;

/**
 * The same timed pictures cut into parts that FFmpeg opens one after the other, so it can start
 * on the first part while later pictures are still being drawn. A cut falls only between two
 * entries, before the first naming a picture beyond the part's share: each picture keeps its
 * times, and a part can be handed over once every picture up to its share is written (pictures
 * are numbered in order of first use). A part's time is the sum of its entries' milliseconds, so
 * each picture starts where the single list starts it.
 */
export function bandParts(schedule: Pick<BandSchedule, 'entries' | 'texts'>, first = FIRST_PART_PICTURES): BandParts {
  const groups: BandEntry[][] = [];
  let share = first;
  let limit = first;
  for (const e of schedule.entries) {
    if (groups.length === 0 || e.picture >= limit) {
      // A cue hidden by the next one has a picture no entry names: numbers can jump.
      while (groups.length > 0 && e.picture >= limit) limit += share *= 2;
      groups.push([]);
    }
    groups.at(-1)!.push(e);
  }
  let named = 0;
  const parts = groups.map((g, n) => {
    // The last part waits for every picture, those of hidden cues too: all are drawn before the end.
    named = n === groups.length - 1 ? schedule.texts.length : Math.max(named, ...g.map((e) => e.picture + 1));
    return { name: bandPart(n), text: [HEADER, ...entryLines(g), ''].join('\n'), pictures: named };
  });
  const top = [HEADER];
  groups.forEach((g, n) => {
    const ms = g.reduce((sum, e) => sum + e.ms, 0);
    // The part is a list itself, and only an unrestricted one may set its pictures' clock.
    top.push(`file ${bandPart(n)}`, 'option safe 0', `duration ${fixed3(ms / 1000)}`);
  });
  return { top: [...top, ...CLOSING].join('\n'), parts };
}
