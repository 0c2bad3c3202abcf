// A draft written straight into a library with every kind of material a transfer treats apart: a
// picture on the visual track, a sound with its waveform, a video, an SRT file and a cover picture,
// plus the rendered cover.png. The media files are made by FFmpeg beside the drafts root.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ffmpeg } from './media';

export interface RichDraft {
  dir: string;
  id: string;
  /** Material id → its source file. */
  files: Record<string, string>;
}

export const md5 = (path: string): string => createHash('md5').update(readFileSync(path)).digest('hex');

/** The data folder's drafts root, made when missing. */
export function draftsRootOf(dataDir: string): string {
  const root = join(dataDir, 'drafts');
  mkdirSync(root, { recursive: true });
  return root;
}

export function writeRichDraft(dataDir: string, mediaDir: string, id: string, name: string): RichDraft {
  mkdirSync(mediaDir, { recursive: true });
  const f = (n: string) => join(mediaDir, `${id}-${n}`);
  ffmpeg('-f', 'lavfi', '-i', 'color=c=teal:s=160x90', '-frames:v', '1', f('pic.png'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', f('voice.wav'));
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=10:duration=1', '-pix_fmt', 'yuv420p', f('clip.mp4'));
  ffmpeg('-f', 'lavfi', '-i', 'color=c=orange:s=160x90', '-frames:v', '1', f('cover.jpg'));
  writeFileSync(f('subs.srt'), '1\n00:00:00,000 --> 00:00:01,000\n第一句\n');
  const dir = join(draftsRootOf(dataDir), id);
  mkdirSync(join(dir, 'waveform'), { recursive: true });
  ffmpeg('-f', 'lavfi', '-i', 'color=c=navy:s=160x90', '-frames:v', '1', join(dir, 'cover.png'));
  writeFileSync(join(dir, 'waveform', 'm-voice.bin'), Buffer.from(Array.from({ length: 100 }, (_, i) => i * 2)));
  const size = (p: string) => readFileSync(p).length;
  const material = (mid: string, kind: string, base: string, extra: object = {}) => ({
    id: mid,
    kind,
    name: base,
    path: f(base),
    size: size(f(base)),
    duration: 1,
    ...extra,
  });
  const now = Date.now();
  const draft = {
    schema: 1,
    id,
    name,
    createdAt: now,
    updatedAt: now,
    materials: [
      material('m-pic', 'image', 'pic.png', { width: 160, height: 90 }),
      material('m-voice', 'audio', 'voice.wav'),
      material('m-clip', 'video', 'clip.mp4', { width: 160, height: 90, hasAudio: false }),
      material('m-subs', 'srt', 'subs.srt', { duration: 0 }),
    ],
    visual: [{ id: 'v1', materialId: 'm-pic', start: 0, in: 0, duration: 1, volume: 1, muted: false }],
    audio: [{ id: 'a1', materialId: 'm-voice', start: 0, in: 0, duration: 1, volume: 1, muted: false }],
    texts: [],
    cues: [{ id: 'c1', start: 0, end: 1, text: '第一句' }],
    cover: { source: 'image', path: f('cover.jpg') },
  };
  writeFileSync(join(dir, 'draft.json'), JSON.stringify(draft));
  return {
    dir,
    id,
    files: {
      'm-pic': f('pic.png'),
      'm-voice': f('voice.wav'),
      'm-clip': f('clip.mp4'),
      'm-subs': f('subs.srt'),
      cover: f('cover.jpg'),
    },
  };
}

/** Changes the first cue as an edit in the editor would, `updatedAt` included. */
export function editCue(dir: string, text: string): void {
  const path = join(dir, 'draft.json');
  const draft = JSON.parse(readFileSync(path, 'utf8')) as { cues: Array<{ text: string }>; updatedAt: number };
  draft.cues[0]!.text = text;
  draft.updatedAt = Math.max(Date.now(), draft.updatedAt + 1);
  writeFileSync(path, JSON.stringify(draft));
}
