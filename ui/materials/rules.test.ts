import { describe, expect, it } from 'vitest';
import { mkAudio, mkDraft, mkMaterial } from '../model/testing/drafts';
import {
  importFilter,
  materialFromProbe,
  materialsToPlace,
  mediaKind,
  relinkFilters,
  relinkQuestion,
  splitImportPaths,
  unsupportedMessage,
} from './rules';
import { report } from './testing/host';

const probe = (path: string, text: string) => materialFromProbe({ id: 'm1', path, size: 123, report: text });

describe('kinds by extension', () => {
  it.each([
    ['/a/x.MP3', 'audio'],
    ['/a/x.m4a', 'audio'],
    ['/a/x.Flac', 'audio'],
    ['/a/x.wav', 'audio'],
    ['/a/x.aac', 'audio'],
    ['/a/x.MKV', 'video'],
    ['/a/x.m4v', 'video'],
    ['/a/x.mov', 'video'],
    ['/a/片段 一.mp4', 'video'],
    ['/a/x.JPEG', 'image'],
    ['/a/x.webp', 'image'],
    ['/a/x.srt', null],
    ['/a/x.txt', null],
    ['/a/mp4', null],
    ['/a.mp4/x', null],
  ])('%s is %s', (path, kind) => {
    expect(mediaKind(path)).toBe(kind);
  });

  it('splits a batch into subtitles, media and the rest, keeping their order', () => {
    expect(splitImportPaths(['/a.txt', '/b.SRT', '/c.mp3', '/d.png', '/e.ttf', '/f.srt'])).toEqual({
      subtitles: ['/b.SRT', '/f.srt'],
      media: ['/c.mp3', '/d.png'],
      other: ['/a.txt', '/e.ttf'],
    });
    expect(unsupportedMessage(['/x/说明.txt', 'C:\\f\\字体.ttf'])).toBe('不支持的文件：说明.txt、字体.ttf');
  });

  it('offers the thirteen media extensions, then srt and the two font types, in the import dialog', () => {
    expect(importFilter()).toEqual({
      name: '素材',
      extensions: [
        'mp3',
        'm4a',
        'wav',
        'aac',
        'flac',
        'mp4',
        'mov',
        'm4v',
        'mkv',
        'png',
        'jpg',
        'jpeg',
        'webp',
        'srt',
        'ttf',
        'otf',
      ],
    });
  });

  it('relinks through a filter named after the material, in both cases, then every file', () => {
    const m = { ...mkMaterial('m', 10, 'video'), name: '讲课.Mp4' };
    expect(relinkFilters(m)).toEqual([
      { name: '讲课.Mp4', extensions: ['mp4', 'MP4'] },
      { name: '所有文件', extensions: ['*'] },
    ]);
    expect(relinkQuestion('/dl/新.mp4', m)).toBe(
      '「新.mp4」和原来的「讲课.Mp4」不是同一个文件（内容不一样）。还是要用它吗？',
    );
  });
});

describe('the material read from a probe report', () => {
  it('takes durations given as texts or numbers, the format first, then the picture stream', () => {
    expect(probe('/m/a.mp3', report([{ codec_type: 'audio', duration: '9' }], '61.5'))?.duration).toBe(61.5);
    expect(probe('/m/a.mp3', report([{ codec_type: 'audio' }], 61.5))?.duration).toBe(61.5);
    const fromStream = probe('/m/v.mkv', report([{ codec_type: 'video', width: 640, height: 360, duration: '12.25' }]));
    expect(fromStream?.duration).toBe(12.25);
  });

  it('records a video with its size, sound, colour space and name', () => {
    const text = report(
      [{ codec_type: 'video', width: 1920, height: 1080, color_space: 'bt709' }, { codec_type: 'audio' }],
      '30',
    );
    expect(probe('/媒体/第 1 课 "开场".MP4', text)).toEqual({
      id: 'm1',
      kind: 'video',
      name: '第 1 课 "开场".MP4',
      path: '/媒体/第 1 课 "开场".MP4',
      size: 123,
      duration: 30,
      width: 1920,
      height: 1080,
      hasAudio: true,
      colorSpace: 'bt709',
    });
  });

  it('leaves out what does not belong to the kind: no size or sound for audio, no length for pictures', () => {
    const audio = probe(
      '/a.mp3',
      report([{ codec_type: 'audio' }, { codec_type: 'video', width: 300, height: 300 }], 5),
    );
    expect(audio).toEqual({ id: 'm1', kind: 'audio', name: 'a.mp3', path: '/a.mp3', size: 123, duration: 5 });
    const image = probe('/p.png', report([{ codec_type: 'video', width: 800, height: 600, duration: '0.04' }], '0.04'));
    expect(image).toEqual({
      id: 'm1',
      kind: 'image',
      name: 'p.png',
      path: '/p.png',
      size: 123,
      duration: 0,
      width: 800,
      height: 600,
    });
    const silent = probe('/v.mp4', report([{ codec_type: 'video', width: 64, height: 48, color_space: 'unknown' }], 3));
    expect(silent?.hasAudio).toBe(false);
    expect(silent).not.toHaveProperty('colorSpace');
  });

  it.each([
    ['rotate tag -90', { tags: { rotate: '-90' } }, [1080, 1920]],
    ['rotate tag 270', { tags: { rotate: 270 } }, [1080, 1920]],
    ['rotate tag 180', { tags: { rotate: '180' } }, [1920, 1080]],
    ['side data -90', { side_data_list: [{ side_data_type: 'Display Matrix', rotation: -90 }] }, [1080, 1920]],
    [
      'side data, rotation in a later entry',
      { side_data_list: [{ side_data_type: 'x' }, { rotation: '90' }] },
      [1080, 1920],
    ],
    ['the tag wins over side data', { tags: { rotate: '0' }, side_data_list: [{ rotation: 90 }] }, [1920, 1080]],
    ['no rotation', {}, [1920, 1080]],
  ])('%s', (_name, extra, [w, h]) => {
    const m = probe('/v.mov', report([{ codec_type: 'video', width: 1920, height: 1080, ...extra }], 4));
    expect([m?.width, m?.height]).toEqual([w, h]);
  });

  it.each([
    ['no streams at all', '/v.mp4', report([], '3')],
    ['a video without a picture stream', '/v.mp4', report([{ codec_type: 'audio' }], '3')],
    ['a video of no length', '/v.mp4', report([{ codec_type: 'video', width: 64, height: 48 }])],
    ['a sound file without sound', '/a.wav', report([{ codec_type: 'video', width: 64, height: 48 }], '3')],
    ['a sound file of no length', '/a.wav', report([{ codec_type: 'audio' }], 'N/A')],
    ['a picture without size', '/p.png', report([{ codec_type: 'video' }])],
    ['a report that is not JSON', '/a.mp3', 'Invalid data'],
    ['a report of the wrong shape', '/a.mp3', '[1,2]'],
    ['an unsupported extension', '/a.txt', report([{ codec_type: 'audio' }], 3)],
  ])('refuses %s', (_name, path, text) => {
    expect(probe(path, text)).toBeNull();
  });
});

describe('the order imported materials are placed in', () => {
  it('is sound, then video, then pictures, stable within a kind, skipping materials already on a track', () => {
    const img1 = mkMaterial('img1', 1, 'image');
    const vid = mkMaterial('vid', 1, 'video');
    const aud1 = mkMaterial('aud1', 1, 'audio');
    const img2 = mkMaterial('img2', 1, 'image');
    const aud2 = mkMaterial('aud2', 1, 'audio');
    const draft = mkDraft({ materials: [img1, vid, aud1, img2, aud2], audio: [mkAudio('c', 'aud2', 0, 10)] });
    expect(materialsToPlace(draft, [img1, vid, aud1, img2, aud2, aud1]).map((m) => m.id)).toEqual([
      'aud1',
      'vid',
      'img1',
      'img2',
    ]);
  });
});
