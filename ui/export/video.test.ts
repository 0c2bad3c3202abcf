import { describe, expect, it } from 'vitest';
import { defaultSubtitleStyle, type Cue } from '../model';
import { exportAudio, NO_SOUND } from './audio';
import { bandParts, bandSchedule } from './bands';
import type { ExportPlan } from './plan';
import { FakeExportHost } from './testing/host';
import { mkPlan as mkBasePlan } from './testing/plan';
import { exportVideo, PendingWrites, PictureBatch } from './video';

const cue = (start: number, end: number, text: string): Cue => ({ id: `${start}`, start, end, text });

/** Three cues, two of them with the same text. */
const mkPlan = (parts: Partial<ExportPlan> = {}): ExportPlan =>
  mkBasePlan({ cues: [cue(0, 1, 'A'), cue(1, 2, 'B'), cue(3, 4, 'A')], ...parts });

describe('exportVideo', () => {
  it('writes the list, starts FFmpeg, writes one picture per distinct text plus the blank, and removes the folder', async () => {
    const host = new FakeExportHost();
    const seen: number[] = [];
    host.ffmpeg = () => {
      for (const cb of host.progressListeners) cb(2.5);
      return { code: 0, stderr_tail: 'ok' };
    };
    const r = await exportVideo(host, mkPlan(), (s) => seen.push(s), { cancelled: false });
    expect(host.names()).toEqual([
      'make_temp_dir', 'encoders', 'make_temp_fifos', 'write_text', 'run_ffmpeg', 'write_files', 'write_temp_fifo',
      'remove_temp_dir',
    ]); // prettier-ignore
    expect([...host.files.keys()]).toEqual([
      '/tmp/export-1/subs.ffconcat', '/tmp/export-1/blank.png', '/tmp/export-1/s00000.png',
      '/tmp/export-1/s00001.png',
    ]); // prettier-ignore
    expect(host.notThere).toEqual([]);
    // FFmpeg starts before the first picture is drawn.
    expect(r).toMatchObject({ pngCount: 3, code: 0, stderrTail: 'ok', startMs: 0, renderMs: 3, ffmpegMs: 1003 });
    expect(r.args.at(-1)).toBe('/out/a.mp4');
    expect(seen).toEqual([2.5]);
    expect(host.progressListeners.size).toBe(0);
  });

  it('returns a failing FFmpeg code instead of throwing', async () => {
    const host = new FakeExportHost();
    host.ffmpeg = () => ({ code: 1, stderr_tail: 'boom' });
    expect(await exportVideo(host, mkPlan())).toMatchObject({ code: 1, stderrTail: 'boom' });
    expect(host.names().at(-1)).toBe('remove_temp_dir');
  });

  const failures: [string, (h: FakeExportHost, token: { cancelled: boolean }) => void, string][] = [
    ['cancelled while band pictures are written', (h, t) => (h.beforePng = (n) => n === 1 && (t.cancelled = true)), '已取消'],
    ['a picture that cannot be encoded', (h) => (h.beforePng = () => { throw new Error('x'); }), 'toBlob 失败'],
    ['a failing write', (h) => h.failing.set('write_files', '权限不够'), '权限不够'],
    ['a failing encoder query', (h) => h.failing.set('encoders', 'encoders 失败'), 'encoders 失败'],
    ['FFmpeg that cannot start', (h) => h.failing.set('run_ffmpeg', '启动 ffmpeg 失败: x'), '启动 ffmpeg 失败: x'],
  ]; // prettier-ignore
  it.each(failures)('fails with the text and removes the folder: %s', async (_n, arrange, text) => {
    const host = new FakeExportHost();
    const token = { cancelled: false };
    arrange(host, token);
    await expect(exportVideo(host, mkPlan(), null, token)).rejects.toBe(text);
    expect(host.names().at(-1)).toBe('remove_temp_dir');
    expect(host.calls.filter((c) => c.name === 'remove_temp_dir')[0]!.args).toEqual({ path: '/tmp/export-1' });
  });

  it('stops before the next picture when cancelled and leaves no FFmpeg waiting', async () => {
    const host = new FakeExportHost();
    const token = { cancelled: false };
    host.beforePng = (n) => {
      if (n === 1) token.cancelled = true;
    };
    await expect(exportVideo(host, mkPlan(), null, token)).rejects.toBe('已取消');
    expect(host.pngs).toBe(2);
    expect(host.names()).toContain('cancel_ffmpeg');
    expect(host.names().at(-1)).toBe('remove_temp_dir');
  });

  it('keeps a few batches in flight but never hands a list over or removes the folder under one', async () => {
    const pictures = PictureBatch.FILES * 5 + 3; // the blank included
    const many = Array.from({ length: pictures - 1 }, (_, i) => cue(i * 0.05, i * 0.05 + 0.04, `T${i}`));
    const cases: [string, number, string, string | null][] = [
      // name, picture at which the token is cancelled, picture whose write fails, expected failure
      ['success', -1, '', null],
      ['cancelled', PictureBatch.FILES * 4, '', '已取消'],
      ['a write failing while others are in flight', -1, 's00060.png', '磁盘满了'],
    ];
    for (const [name, cancelAt, failing, failure] of cases) {
      const host = new FakeExportHost();
      const token = { cancelled: false };
      host.beforePng = (n) => n === cancelAt && (token.cancelled = true);
      let open = 0;
      let most = 0;
      let landed = 0;
      host.writeGate = async (p) => {
        most = Math.max(most, ++open);
        await new Promise((r) => setTimeout(r, 2));
        open--;
        if (p.endsWith(failing || '-')) throw '磁盘满了';
        landed++;
      };
      const steps = ['write_text', 'write_temp_fifo', 'remove_temp_dir'];
      const openAtNextStep: number[] = [];
      host.beforeCommand = (n) => steps.includes(n) && openAtNextStep.push(open);
      const run = exportVideo(host, mkPlan({ cues: many }), null, token);
      if (failure) await expect(run, name).rejects.toBe(failure);
      else expect((await run).pngCount, name).toBe(pictures);
      // The list of parts, the first part, each later part whose pictures were all written, removal.
      const { parts } = bandParts(bandSchedule(many, 6));
      if (!failure) expect(openAtNextStep, name).toHaveLength(parts.length + 2);
      expect(
        openAtNextStep.filter((n) => n !== 0),
        name,
      ).toEqual([]);
      expect(host.names().at(-1), name).toBe('remove_temp_dir');
      expect(host.notThere, name).toEqual([]);
      expect(most, name).toBeGreaterThan(1);
      expect(most, name).toBeLessThanOrEqual(PendingWrites.LIMIT);
      if (!failure) expect(landed, name).toBe(pictures);
      // Pictures go in batches of FILES, a part's last batch as soon as its pictures are complete.
      const batches = parts.reduce(
        (sum, p, i) => sum + Math.ceil((p.pictures - (i ? parts[i - 1]!.pictures : -1)) / PictureBatch.FILES),
        0,
      );
      if (!failure)
        expect(
          host.names().filter((n) => n === 'write_files'),
          name,
        ).toHaveLength(batches);
    }
  });

  describe('with the parts of the list read by FFmpeg as they come', () => {
    // 150 cues over 90 distinct texts: several parts.
    const cues = Array.from({ length: 150 }, (_, i) => cue(i * 0.04, i * 0.04 + 0.03, `T${i % 90}`));
    const total = 91; // the blank included
    type Arrange = (h: FakeExportHost, token: { cancelled: boolean }) => void;
    const cases: [string, Arrange, { code: number } | string][] = [
      ['every part comes after its pictures', () => {}, { code: 0 }],
      ['cancelled while FFmpeg waits on a part', (h, t) => (h.beforePng = (n) => {
        if (n !== 30) return;
        t.cancelled = true;
        void h.invoke('cancel_ffmpeg');
      }), '已取消'],
      ['a picture write failing while FFmpeg runs', (h) => (h.writeGate = async (p) => {
        if (p.endsWith('s00040.png')) throw '磁盘满了';
      }), '磁盘满了'],
      ['a part that cannot be handed over', (h) => h.failing.set('write_temp_fifo', 'Broken pipe'), 'Broken pipe'],
      ['FFmpeg killed from outside while pictures are drawn', (h) => (h.beforePng = (n) => n === 30 && h.killFfmpeg()), { code: 137 }],
      ['FFmpeg failing on its own', (h) => (h.ffmpeg = () => ({ code: 1, stderr_tail: 'x' })), { code: 1 }],
    ]; // prettier-ignore
    it.each(cases)('%s', async (_n, arrange, expected) => {
      const host = new FakeExportHost();
      const token = { cancelled: false };
      arrange(host, token);
      let open = 0;
      const gate = host.writeGate;
      host.writeGate = async (p) => {
        open++;
        try {
          await new Promise((r) => setTimeout(r, 1));
          await gate(p);
        } finally {
          open--;
        }
      };
      const openAtRemoval: number[] = [];
      host.beforeCommand = (n) => n === 'remove_temp_dir' && openAtRemoval.push(open);
      const run = exportVideo(host, mkPlan({ cues, duration: 6 }), null, token);
      if (typeof expected === 'string') await expect(run).rejects.toBe(expected);
      else expect(await run).toMatchObject({ ...expected, pngCount: total });
      expect(host.fifos.size).toBe(bandParts(bandSchedule(cues, 6)).parts.length);
      expect(host.fifos.size).toBeGreaterThan(1);
      expect(host.notThere).toEqual([]);
      expect(host.pngsAtStart).toBeLessThan(total);
      expect(host.names().at(-1)).toBe('remove_temp_dir');
      expect(openAtRemoval).toEqual([0]);
      // A failure on the page's side leaves no FFmpeg waiting for a part.
      if (typeof expected === 'string') expect(host.names()).toContain('cancel_ffmpeg');
      if (typeof expected !== 'string' && expected.code === 0) expect(host.pngs).toBe(total);
    });
  });

  it('checks the token once more just before FFmpeg', async () => {
    const host = new FakeExportHost();
    const token = { cancelled: false };
    host.beforeCommand = (name) => {
      if (name === 'encoders') token.cancelled = true;
    };
    await expect(exportVideo(host, mkPlan({ cues: [] }), null, token)).rejects.toBe('已取消');
    expect(host.names()).not.toContain('run_ffmpeg');
    expect(host.names().at(-1)).toBe('remove_temp_dir');
  });

  it('survives a folder that cannot be removed', async () => {
    const host = new FakeExportHost();
    host.failing.set('remove_temp_dir', 'busy');
    expect((await exportVideo(host, mkPlan())).code).toBe(0);
  });

  it('draws title pictures at full frame size after the band', async () => {
    const host = new FakeExportHost();
    const style = defaultSubtitleStyle();
    await exportVideo(host, mkPlan({ cues: [], texts: [{ text: 'T', style, start: 0, end: 1 }] }));
    expect([...host.files.keys()]).toContain('/tmp/export-1/text0.png');
  });
});

describe('exportAudio', () => {
  const sound = { path: '/m/a.mp3', start: 0, in: 0, duration: 6, volume: 1 };

  it('refuses a timeline without sound before running anything', async () => {
    const host = new FakeExportHost();
    await expect(exportAudio(host, mkPlan(), '/o/a.mp3', 'mp3', 192, 44100)).rejects.toBe(NO_SOUND);
    expect(host.calls).toEqual([]);
  });

  it('asks for the AAC encoder only for AAC and returns the run', async () => {
    const host = new FakeExportHost();
    host.ffmpeg = () => ({ code: 3, stderr_tail: 't' });
    const plan = mkPlan({ audios: [sound] });
    expect(await exportAudio(host, plan, '/o/a.m4a', 'aac', 128, 48000)).toEqual({ code: 3, stderrTail: 't' });
    expect(host.names()).toEqual(['encoders', 'run_ffmpeg']);
    await exportAudio(host, plan, '/o/a.wav', 'wav', 128, 48000);
    expect(host.names()).toEqual(['encoders', 'run_ffmpeg', 'run_ffmpeg']);
  });
});
