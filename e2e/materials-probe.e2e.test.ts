// probeMaterial against real files made by FFmpeg here, through the host's own `probe` and
// `file_info` commands (one `--call` each), with names that trip up careless argument handling.
import { execFile, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setInvoke } from '../ui/host';
import { probeMaterial } from '../ui/materials/ops';
import { HOST_BIN } from './support/chromium';
import { ffmpeg } from './support/media';

let root: string;
let media: string;

function hostCall(name: string, args?: object): Promise<unknown> {
  const env = { ...process.env, HOME: root, XDG_DATA_HOME: join(root, 'data'), XDG_CACHE_HOME: join(root, 'cache') };
  return new Promise((resolve, reject) => {
    execFile(
      HOST_BIN,
      ['--call', name, JSON.stringify(args ?? {})],
      { env, maxBuffer: 1 << 24 },
      (err, stdout, stderr) => {
        if (err) reject(stderr);
        else resolve(JSON.parse(stdout) as unknown);
      },
    );
  });
}

const at = (name: string) => join(media, name);

beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), 'kvcut-probe-'));
  media = join(root, '素材 "一"');
  mkdirSync(media);
  const tone = ['-f', 'lavfi', '-i', 'sine=f=440:d=2.5'];
  const picture = ['-f', 'lavfi', '-i', 'testsrc=s=320x240:r=25:d=2'];
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=s=64x48', '-frames:v', '1', at('封面 图.PNG'));
  ffmpeg(...tone, '-ac', '2', '-c:a', 'libmp3lame', at("-讲课 'a'.mp3"));
  ffmpeg(...picture, ...tone, '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', at('有声.mp4'));
  ffmpeg(...picture, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', at('无声.MP4'));
  ffmpeg('-i', at('无声.MP4'), '-c', 'copy', '-metadata:s:v:0', 'rotate=-90', at('竖屏.mp4'));
  writeFileSync(at('空.mp3'), '');
  writeFileSync(at('truncated.mp4'), execFileSync('head', ['-c', '2000', at('有声.mp4')]));
  setInvoke(hostCall);
});

afterAll(() => {
  setInvoke(null);
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('probeMaterial on real files', () => {
  it('reads a picture: its size, no length, no sound', async () => {
    expect(await probeMaterial(at('封面 图.PNG'))).toMatchObject({
      kind: 'image',
      name: '封面 图.PNG',
      duration: 0,
      width: 64,
      height: 48,
    });
  });

  it('reads a stereo MP3 whose name starts with "-" and holds quotes', async () => {
    const m = await probeMaterial(at("-讲课 'a'.mp3"));
    expect(m).toMatchObject({ kind: 'audio', name: "-讲课 'a'.mp3", path: at("-讲课 'a'.mp3") });
    expect(m.duration).toBeGreaterThan(2.4);
    expect(m.duration).toBeLessThan(2.7);
    expect(m.size).toBeGreaterThan(0);
    expect(m).not.toHaveProperty('width');
  });

  it('tells an MP4 with sound from one without', async () => {
    const loud = await probeMaterial(at('有声.mp4'));
    const mute = await probeMaterial(at('无声.MP4'));
    expect(loud).toMatchObject({ kind: 'video', width: 320, height: 240, hasAudio: true });
    expect(mute).toMatchObject({ kind: 'video', width: 320, height: 240, hasAudio: false });
    expect(mute.duration).toBeCloseTo(2, 1);
  });

  it('swaps width and height of a recording turned by -90°', async () => {
    expect(await probeMaterial(at('竖屏.mp4'))).toMatchObject({ kind: 'video', width: 240, height: 320 });
  });

  it('reports an empty, a truncated and a vanished file by their own texts', async () => {
    const empty = await probeMaterial(at('空.mp3')).catch((e: Error) => e.message);
    expect(empty).toContain('空.mp3');
    expect(empty).not.toMatch(/\n$/);
    const cut = await probeMaterial(at('truncated.mp4')).catch((e: Error) => e.message);
    expect(typeof cut === 'string' && cut.length > 0).toBe(true);
    expect(await probeMaterial(at('gone.wav')).catch((e: Error) => e.message)).toBe(`文件不存在：${at('gone.wav')}`);
  });
});
