// The transport bar's time display and the playback speeds a proofreader can pick.
import { formatClock } from '../model';

/** Desktop "HH:MM:SS.d / HH:MM:SS"; tablets "MM:SS / MM:SS" with minutes past 60 as they are. */
export function timeText(time: number, duration: number, tablet: boolean): string {
  if (tablet) return `${minSec(time)} / ${minSec(duration)}`;
  return `${formatClock(time, true).slice(0, 10)} / ${formatClock(duration)}`;
}

function minSec(seconds: number): string {
  const s = Math.floor(Number.isFinite(seconds) && seconds > 0 ? seconds : 0);
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

export const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;

/** Where the user's choice is kept: it belongs to the person, not to a draft. */
export const SPEED_KEY = 'playbackSpeed';

export function speedLabel(speed: number): string {
  return `${speed}×`;
}

/** A stored choice, or 1 for anything that is not one of the offered speeds. */
export function parseSpeed(stored: string | null): number {
  const v = Number(stored);
  return (SPEEDS as readonly number[]).includes(v) ? v : 1;
}
