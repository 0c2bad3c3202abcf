import { describe, expect, it } from 'vitest';
import { EMBEDDED_FAMILY, type Draft } from '../model';
import { mkAudio, mkClip, mkDraft } from '../model/testing/drafts';
import { ExportJob, type JobEnv, type JobView, type Mode } from './job';
import { FakeExportHost } from './testing/host';

/** The fake host plus the shell seams of the job, recording what the user would see. */
class JobWorld extends FakeExportHost implements JobEnv {
  missing = new Map<string, string>();
  fontLoaded = true;
  statuses: string[] = [];
  questions: string[] = [];
  answer = true;
  rememberedDirs: string[] = [];
  cover: string | null = null;
  missingMaterials = () => this.missing;
  embeddedFontLoaded = () => this.fontLoaded;
  status = (t: string) => void this.statuses.push(t);
  confirmOverwrite = async (m: string) => (this.questions.push(m), this.answer);
  rememberDir = async (b: string) => void this.rememberedDirs.push(b);
  writeCoverPng = async () => this.cover;
}

class ViewLog implements JobView {
  modes: Mode[] = [];
  outcomes: [boolean, string, string, string[]][] = [];
  progresses: number[] = [];
  /** What the dialog had been told when it heard of a new cover.png: the modes so far. */
  coverHeard: Mode[][] = [];
  open = true;
  mode = (m: Mode) => void this.modes.push(m);
  progress = (p: number) => void this.progresses.push(p);
  running = () => {};
  outcome = (ok: boolean, title: string, msg: string, files: readonly string[]) =>
    void this.outcomes.push([ok, title, msg, [...files]]);
  coverWritten = () => void this.coverHeard.push([...this.modes]);
  isOpen = () => this.open;
}

const F = '/v/片';

function mkWorld(parts: Partial<Draft> = {}, exp: Partial<Draft['export']> = {}) {
  const draft = mkDraft({
    materials: [
      { id: 'p', kind: 'image', name: 'p.png', path: '/m/p.png', size: 1, duration: 0 },
      { id: 'a', kind: 'audio', name: 'a.mp3', path: '/m/a.mp3', size: 1, duration: 10 },
    ],
    visual: [mkClip('pc', 'p', 0, 6)],
    audio: [mkAudio('ac', 'a', 0, 6)],
    cues: [{ id: 'c', start: 0, end: 1, text: '一' }],
    ...parts,
  });
  draft.export = { ...draft.export, video: true, audio: false, subtitles: false, ...exp };
  const world = new JobWorld();
  const view = new ViewLog();
  const job = new ExportJob(world, view);
  return { draft, world, view, job, start: () => job.start({ draft, base: '/v', name: '片' }) };
}

describe('the export job, refusals before anything is written', () => {
  const cases: [string, (w: ReturnType<typeof mkWorld>) => void, string][] = [
    ['a used material is missing', (w) => w.world.missing.set('a', 'a.mp3').set('p', 'p.png'), '素材丢失：p.png、a.mp3（在素材区点「关联」）'],
    [
      'the embedded font did not load and a style uses it',
      (w) => ((w.world.fontLoaded = false), (w.draft.subtitleStyle.fontFamily = EMBEDDED_FAMILY)),
      '内置的柳公权字体没加载上，导出来的字会是默认字体。请重新打开 App 再试。',
    ],
    ['only subtitles chosen and there are none', (w) => Object.assign(w.draft, { cues: [], export: { ...w.draft.export, video: false, subtitles: true } }), '没有字幕可以导出'],
    ['the folder cannot be made', (w) => w.world.failing.set('make_dir', 'Permission denied'), '建不了文件夹：Permission denied'],
  ]; // prettier-ignore
  it.each(cases)('%s', async (_n, arrange, text) => {
    const w = mkWorld();
    arrange(w);
    await w.start();
    expect(w.world.statuses).toEqual([text]);
    expect(w.world.names()).not.toContain('run_ffmpeg');
    expect(w.view.modes).toEqual([]);
  });

  it('asks once about every output already there, and "取消" creates nothing', async () => {
    const w = mkWorld({}, { subtitles: true });
    w.world.disk.add(`${F}/片.mp4`).add(`${F}/片.srt`);
    w.world.answer = false;
    await w.start();
    expect(w.world.questions).toEqual([`「${F}」里已经有：\n片.mp4\n片.srt\n\n覆盖吗？`]);
    expect(w.world.names().filter((n) => n !== 'file_info')).toEqual([]);
  });
});

describe('the export job, running', () => {
  it('writes video, cover picture and subtitles, in order, and reports success', async () => {
    const w = mkWorld({ cover: { source: 'image', path: '/m/p.png' }, coverIntro: true }, { subtitles: true });
    w.world.cover = '/d/cover.png';
    await w.start();
    const [ok, title, msg, files] = w.view.outcomes[0]!;
    expect([ok, title, files]).toEqual([true, '导出成功', [`${F}/片.mp4`, `${F}/片-封面.jpg`, `${F}/片.srt`]]);
    expect(msg).toMatch(/^用时 \d+ 秒，保存在「\/v\/片」$/);
    expect(w.view.modes).toEqual(['run', 'done']);
    expect(w.world.rememberedDirs).toEqual(['/v']);
    const video = w.world.calls.find((c) => c.name === 'run_ffmpeg')!.args.args as string[];
    expect(video.slice(-1)).toEqual([`${F}/片.mp4`]);
    expect(video).toContain('/d/cover.png');
    expect(w.world.files.get(`${F}/片.srt`)).toBe('1\n00:00:00,000 --> 00:00:01,000\n一\n');
    expect(w.job.isExporting).toBe(false);
  });

  // A draft whose cover.png was never written shows "还没有封面" when the dialog opens; the
  // export writes it, and the dialog must hear so while it still shows the run.
  it.each([
    ['a cover written by the export', { source: 'image', path: '/m/p.png' } as const, '/d/cover.png', [['run']]],
    ['a cover that could not be rendered', { source: 'image', path: '/m/p.png' } as const, null, []],
    ['no cover at all', undefined, '/d/cover.png', []],
  ])('tells the dialog about %s only when cover.png was written', async (_, cover, written, heard) => {
    const w = mkWorld(cover ? { cover } : {});
    w.world.cover = written;
    await w.start();
    expect(w.view.outcomes[0]![0]).toBe(true);
    expect(w.view.coverHeard).toEqual(heard);
  });

  it('gives the video the first 1/1.15 of the bar and the audio the rest', async () => {
    const w = mkWorld({}, { audio: true });
    w.world.ffmpeg = (args) => {
      for (const cb of w.world.progressListeners) cb(args.at(-1)!.endsWith('.mp4') ? 3 : 6);
      return { code: 0, stderr_tail: '' };
    };
    await w.start();
    const p = w.view.progresses.map((x) => Math.round(x * 1000) / 1000);
    expect(p).toEqual([0, 0.435, 1, 1]);
  });

  it('fails on a video FFmpeg error with its last three lines, and deletes the partial video', async () => {
    const w = mkWorld({}, { audio: true });
    w.world.ffmpeg = () => ({ code: 1, stderr_tail: 'a\nb\nc\nd' });
    await w.start();
    expect(w.view.outcomes).toEqual([[false, '导出失败', '视频导出失败：b c d', []]]);
    expect(w.world.calls.filter((c) => c.name === 'remove_file').map((c) => c.args.path)).toEqual([
      `${F}/片.mp4`,
      `${F}/片.mp3`,
    ]);
    expect(w.world.disk.has(F)).toBe(false);
  });

  it('keeps produced files and a folder that existed when a later step fails', async () => {
    const w = mkWorld({}, { audio: true });
    w.world.disk.add(F);
    w.world.ffmpeg = (args) => ({ code: args.at(-1)!.endsWith('.mp3') ? 1 : 0, stderr_tail: 'x' });
    await w.start();
    expect(w.view.outcomes[0]!.slice(0, 4)).toEqual([false, '导出失败', '音频导出失败：x', [`${F}/片.mp4`]]);
    expect(w.world.calls.filter((c) => c.name === 'remove_file').map((c) => c.args.path)).toEqual([`${F}/片.mp3`]);
    expect(w.world.names()).not.toContain('remove_empty_dir');
  });

  it('on cancellation during FFmpeg returns to the form, removes the half video and the new folder', async () => {
    const w = mkWorld();
    w.view.open = false;
    w.world.ffmpeg = () => {
      void w.job.cancel();
      return { code: 255, stderr_tail: 'killed' };
    };
    await w.start();
    expect(w.view.modes).toEqual(['run', 'form']);
    expect(w.view.outcomes).toEqual([]);
    expect(w.world.statuses).toEqual(['已取消导出']);
    expect(w.world.names()).toContain('cancel_ffmpeg');
    expect(w.world.disk.has(`${F}/片.mp4`)).toBe(false);
    expect(w.world.disk.has(F)).toBe(false);
  });

  it('reports a timeline without sound as the outcome of an audio-only export', async () => {
    const w = mkWorld({ audio: [] }, { video: false, audio: true });
    await w.start();
    expect(w.view.outcomes).toEqual([[false, '导出失败', '时间线上没有声音（或者都静音了）', []]]);
  });
});
