import { describe, expect, it } from 'vitest';
import type { Draft, Material } from '../model';
import { mkAudio, mkClip, mkDraft } from '../model/testing/drafts';
import { colorMatrixFor, planExport, videoKbpsFor } from './plan';

const mat = (id: string, kind: Material['kind'], extra: Partial<Material> = {}): Material => ({
  id,
  kind,
  name: id,
  path: `/m/${id}`,
  size: 1,
  duration: 60,
  width: 1920,
  height: 1080,
  ...extra,
});

/** A video with sound on the visual track and a recording on the audio track. */
function withTracks(parts: Partial<Draft> = {}): Draft {
  return mkDraft({
    materials: [mat('v', 'video', { hasAudio: true }), mat('a', 'audio')],
    visual: [mkClip('vc', 'v', 0, 10)],
    audio: [mkAudio('ac', 'a', 0, 10)],
    ...parts,
  });
}

const sounds = (d: Draft) => planExport(d, '/o.mp4').audios.map((a) => [a.path, a.fromVideo ?? null]);

describe('planExport, track switches', () => {
  const cases: [string, (d: Draft) => void, number, [string, number | null][]][] = [
    // name, change to the draft, visual entries, sound entries as [path, fromVideo]
    [
      'everything on: the video sound comes from its picture input',
      () => {},
      1,
      [
        ['/m/v', 0],
        ['/m/a', null],
      ],
    ],
    [
      'hidden pictures still give their sound, with an input of its own',
      (d) => (d.trackHide.visual = true),
      0,
      [
        ['/m/v', null],
        ['/m/a', null],
      ],
    ],
    ['a muted video clip: picture, no sound', (d) => (d.visual[0]!.muted = true), 1, [['/m/a', null]]],
    ['a video clip at volume 0: picture, no sound', (d) => (d.visual[0]!.volume = 0), 1, [['/m/a', null]]],
    ['solo on the audio track leaves the video sound out', (d) => (d.trackSolo.audio = true), 1, [['/m/a', null]]],
    ['mute on the audio track leaves the video sound in', (d) => (d.trackMute.audio = true), 1, [['/m/v', 0]]],
    [
      'a removed material gives neither picture nor sound',
      (d) => (d.materials = [mat('a', 'audio')]),
      0,
      [['/m/a', null]],
    ],
    ['a muted audio clip gives nothing', (d) => (d.audio[0]!.muted = true), 1, [['/m/v', 0]]],
    ['a video without sound gives only its picture', (d) => (d.materials[0]!.hasAudio = false), 1, [['/m/a', null]]],
  ];
  it.each(cases)('%s', (_n, change, visuals, want) => {
    const d = withTracks();
    change(d);
    expect(planExport(d, '/o.mp4').visuals).toHaveLength(visuals);
    expect(sounds(d)).toEqual(want);
  });

  it('leaves white-space texts and cues out, and hidden tracks empty', () => {
    const d = withTracks({
      texts: [
        { id: 't1', text: ' \n', start: 0, duration: 2, style: mkDraft().subtitleStyle },
        { id: 't2', text: '标题', start: 1, duration: 2, style: mkDraft().subtitleStyle },
      ],
      cues: [
        { id: 'c1', start: 0, end: 1, text: '\u3000 ' },
        { id: 'c2', start: 1, end: 2, text: '字幕' },
      ],
    });
    const plan = planExport(d, '/o.mp4');
    expect(plan.texts).toEqual([{ text: '标题', style: d.texts[1]!.style, start: 1, end: 3 }]);
    expect(plan.cues).toEqual([d.cues[1]]);
    expect(plan.cues[0]).toBe(d.cues[1]);
    d.trackHide.text = true;
    d.trackHide.cue = true;
    const hidden = planExport(d, '/o.mp4');
    expect([hidden.texts, hidden.cues]).toEqual([[], []]);
  });

  it('carries geometry, rates and an even rectangle fitted in the frame', () => {
    const d = withTracks({ ratio: '9:16' });
    d.export = { ...d.export, res: 720, fps: 60, bitrate: 'recommended' };
    const plan = planExport(d, '/o.mp4');
    expect([plan.width, plan.height, plan.fps, plan.videoKbps, plan.duration]).toEqual([720, 1280, 60, 4500, 10]);
    const { rect } = plan.visuals[0]!;
    expect((rect.w % 2) + (rect.h % 2)).toBe(0);
    expect(rect).toEqual({ x: 0, y: 437, w: 720, h: 406 });
    expect(plan.visuals[0]!.inMatrix).toBe('bt709');
  });

  it('never changes the draft', () => {
    const d = withTracks({ cues: [{ id: 'c', start: 0, end: 1, text: 'x' }] });
    const before = JSON.stringify(d);
    planExport(d, '/o.mp4');
    expect(JSON.stringify(d)).toBe(before);
  });
});

describe('videoKbpsFor', () => {
  const table: [number, number[]][] = [
    // res, then lower, recommended, higher at 30 fps and at 60 fps
    [480, [750, 1500, 3000, 1125, 2250, 4500]],
    [720, [1500, 3000, 6000, 2250, 4500, 9000]],
    [1080, [3000, 6000, 12000, 4500, 9000, 18000]],
    [1440, [6000, 12000, 24000, 9000, 18000, 36000]],
    [2160, [12000, 24000, 48000, 18000, 36000, 72000]],
    [999, [1500, 3000, 6000, 2250, 4500, 9000]],
  ];
  it.each(table)('res %i', (res, want) => {
    const got = [30, 60].flatMap((fps) =>
      (['lower', 'recommended', 'higher'] as const).map((bitrate) => videoKbpsFor({ res, fps, bitrate, videoKbps: 1 })),
    );
    expect(got).toEqual(want);
  });

  it('uses the stored rate when custom, whatever the resolution and frame rate', () => {
    expect(videoKbpsFor({ res: 2160, fps: 60, bitrate: 'custom', videoKbps: 2500 })).toBe(2500);
  });

  it('counts 50 fps as high and rounds halves up', () => {
    expect(videoKbpsFor({ res: 480, fps: 50, bitrate: 'lower', videoKbps: 0 })).toBe(1125);
    expect(videoKbpsFor({ res: 480, fps: 49, bitrate: 'lower', videoKbps: 0 })).toBe(750);
  });
});

describe('colorMatrixFor', () => {
  const cases: [Partial<Material>, string | undefined][] = [
    [{ colorSpace: 'bt709', height: 480 }, 'bt709'],
    [{ colorSpace: 'bt470bg', height: 1080 }, 'bt601'],
    [{ colorSpace: 'smpte170m' }, 'bt601'],
    [{ colorSpace: 'smpte240m' }, 'smpte240m'],
    [{ colorSpace: 'bt2020nc' }, 'bt2020'],
    [{ colorSpace: 'bt2020c' }, 'bt2020'],
    [{ height: 1080 }, 'bt709'],
    [{ height: 720 }, 'bt709'],
    [{ height: 480 }, 'bt601'],
    [{ colorSpace: 'gbr', height: undefined }, 'bt601'],
    [{ kind: 'image', colorSpace: 'bt709' }, undefined],
  ];
  it.each(cases)('%o → %s', (extra, want) => {
    expect(colorMatrixFor({ ...mat('m', 'video', { colorSpace: undefined }), ...extra })).toBe(want);
  });
});
