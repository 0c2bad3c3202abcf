import { describe, expect, it } from 'vitest';
import { defaultExport, type ExportSettings } from '../model';
import { exportFileName, formatDuration, formatEstimate, lastLines, summaryText } from './naming';

describe('exportFileName', () => {
  const cases: [string, string][] = [
    ['a/b:c', 'a_b_c'],
    ['  .hidden. ', 'hidden'],
    ['CON', 'CON_'],
    ['com1', 'com1_'],
    ['console', 'console'],
    ['...', '导出'],
    ['a\tb\u0000c', 'a_b_c'],
    ['问<题>?"|*\\', '问_题______'],
    ['名字. . ', '名字'],
  ];
  it.each(cases)('%j → %j', (text, want) => expect(exportFileName(text)).toBe(want));
});

describe('the numbers of the dialog', () => {
  it.each([
    [5, '5 秒'],
    [75, '1 分 15 秒'],
    [3600, '1 时 0 分 0 秒'],
    [59.6, '1 分 0 秒'],
  ])('formatDuration(%d) is %j', (s, want) => expect(formatDuration(s)).toBe(want));

  it.each([
    [23_940_000, '24 MB'],
    [1_920_000, '2 MB'],
    [1, '1 MB'],
    [1e9, '1.00 GB'],
    [2_345_000_000, '2.35 GB'],
  ])('formatEstimate(%d) is %j', (b, want) => expect(formatEstimate(b)).toBe(want));

  const e = (parts: Partial<ExportSettings>): ExportSettings => ({ ...defaultExport(), ...parts });
  it.each([
    [
      'video at 720P 30 fps recommended, AAC 192',
      e({ video: true, res: 720, fps: 30, bitrate: 'recommended', audioKbps: 192 }),
      60,
      '时长：1 分 0 秒 | 大小：24 MB（估计）',
    ],
    [
      'audio only as WAV at 48 kHz',
      e({ video: false, audio: true, audioFormat: 'wav', audioFileRate: 48000 }),
      10,
      '时长：10 秒 | 大小：2 MB（估计）',
    ],
    ['subtitles only: no size', e({ video: false, audio: false, subtitles: true }), 10, '时长：10 秒'],
  ] as const)('summary of %s', (_n, settings, d, want) => expect(summaryText(settings, d)).toBe(want));

  it('keeps the last three lines of an error output', () => {
    expect([lastLines('a\nb\nc\nd'), lastLines('only')]).toEqual(['b c d', 'only']);
  });
});
