// Subtitle files written from the cues: SRT and plain text, both UTF-8.
import type { Cue } from '../model';

const pad = (n: number, width: number): string => String(n).padStart(width, '0');

/** HH:MM:SS,mmm to the nearest millisecond; hours grow past two digits. */
export function srtTime(t: number): string {
  const ms = Math.round(t * 1000);
  const h = Math.floor(ms / 3_600_000);
  const m = Math.floor((ms % 3_600_000) / 60_000);
  const s = Math.floor((ms % 60_000) / 1000);
  return `${pad(h, 2)}:${pad(m, 2)}:${pad(s, 2)},${pad(ms % 1000, 3)}`;
}

/** Every cue, empty ones included, numbered from 1; blocks separated by one empty line. */
export function formatSrt(cues: readonly Cue[]): string {
  return cues.map((cue, i) => `${i + 1}\n${srtTime(cue.start)} --> ${srtTime(cue.end)}\n${cue.text}\n`).join('\n');
}

/** One line per cue, each ended by a line feed. */
export function formatCueText(cues: readonly Cue[]): string {
  return cues.map((cue) => `${cue.text}\n`).join('');
}
