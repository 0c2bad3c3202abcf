// Media fixtures are made at test time by FFmpeg; this runs it quietly, overwriting its output.
import { execFileSync } from 'node:child_process';

export function ffmpeg(...args: string[]): void {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
}
