import { describe, expect, it } from 'vitest';
import { mkAudio, mkClip, mkDraft, mkMaterial } from '../model/testing/drafts';
import { tileModel } from './tiles';

const audio = { ...mkMaterial('aud', 2_500_000, 'audio', '/m/a.mp3'), duration: 3725.9 };
const video = { ...mkMaterial('vid', 1200, 'video', '/m/v.mp4'), duration: 59.999 };
const image = mkMaterial('img', 999, 'image', '/m/p.png');
const srt = { ...mkMaterial('sub', 4000, 'srt', '/m/s.srt'), duration: 0 };
const lost = mkMaterial('lost', 10, 'image', '');
const draft = mkDraft({
  materials: [audio, video, image, srt, lost],
  audio: [mkAudio('c1', 'aud', 0, 5)],
  visual: [mkClip('c2', 'lost', 0, 5)],
});
const missing = new Set(['lost']);

describe('a tile of the materials panel', () => {
  it.each([
    [
      'a used sound',
      audio,
      {
        picture: null,
        symbol: '♪',
        badge: 'used',
        duration: '01:02:05',
        buttons: ['add'],
        size: '2.5M',
        tooltip: '/m/a.mp3',
      },
    ],
    [
      'an unused video',
      video,
      { symbol: '▶', badge: null, duration: '00:00:59', buttons: ['add', 'remove'], size: '1K' },
    ],
    [
      'a picture on disk',
      image,
      { picture: '/m/p.png', badge: null, duration: '', buttons: ['add', 'remove'], size: '999B' },
    ],
    ['a subtitle file', srt, { picture: null, symbol: '≡', duration: '', buttons: ['remove'], draggable: false }],
    [
      'a missing picture in use',
      lost,
      {
        picture: null,
        symbol: '▣',
        badge: 'missing',
        buttons: ['relink'],
        tooltip: '（本机没有这个文件）',
        draggable: true,
      },
    ],
  ])('%s', (_name, material, expected) => {
    expect(tileModel(material, draft, missing)).toMatchObject(expected);
  });

  it('offers removal and drops the badge once the last clip of a material is gone', () => {
    const after = { ...draft, audio: [] };
    expect(tileModel(audio, after, missing)).toMatchObject({ badge: null, buttons: ['add', 'remove'] });
  });
});
