import { describe, expect, it } from 'vitest';
import { defaultTextStyle, type Draft } from '../model';
import { fakeContext } from '../model/testing/fake-context';
import { mkClip, mkDraft } from '../model/testing/drafts';
import { coverDescription } from './dialog';
import type { PixelBox } from '../host';
import { hostFrameBox } from './compose';
import { coverLayout, drawCover, type CoverLayout, type Drawable, type MediaLoader } from './render';

function draftWith(parts: Partial<Draft> = {}): Draft {
  const style = defaultTextStyle();
  const d = mkDraft({
    materials: [
      { id: 'v', kind: 'video', name: 'v.mp4', path: '/m/v.mp4', size: 1, duration: 10, width: 1920, height: 1080 },
      { id: 'p', kind: 'image', name: 'p.png', path: '/m/p.png', size: 1, duration: 0, width: 100, height: 100 },
    ],
    visual: [{ ...mkClip('vc', 'v', 2, 10), in: 3 }, mkClip('pc', 'p', 20, 5)],
    texts: [
      { id: 't1', text: '标题', start: 0, duration: 5, style },
      { id: 't2', text: '', start: 0, duration: 30, style },
      { id: 't3', text: '后来', start: 5, duration: 5, style },
    ],
    cues: [{ id: 'c', start: 0, end: 30, text: '字幕' }],
    ...parts,
  });
  d.export.res = parts.export?.res ?? 1080;
  return d;
}

describe('coverLayout', () => {
  it('is nothing without a cover, and a fitted picture without titles for an image cover', () => {
    const d = draftWith();
    expect(coverLayout(d)).toBeNull();
    d.cover = { source: 'image', path: '/x/c.jpg' };
    expect(coverLayout(d)).toEqual({
      W: 1920,
      H: 1080,
      source: { kind: 'image', path: '/x/c.jpg', rect: 'fit' },
      texts: [],
    });
  });

  const frames: [string, number, unknown, string[]][] = [
    // name, time, source, titles drawn
    ['a video frame seeks to in + (t - start)', 4, { kind: 'video', path: '/m/v.mp4', time: 5 }, ['标题']],
    ['the seek stays 0.05 s inside the media', 11.99, { kind: 'video', path: '/m/v.mp4', time: 9.95 }, []],
    ['an image clip is placed as on the stage', 21, { kind: 'image', path: '/m/p.png' }, []],
    ['no clip: black with the titles', 1, null, ['标题']],
    [
      'a title ending at t is not drawn; one starting at t is',
      5,
      { kind: 'video', path: '/m/v.mp4', time: 6 },
      ['后来'],
    ],
  ];
  it.each(frames)('%s', (_n, time, source, titles) => {
    const d = draftWith({ cover: { source: 'frame', time } });
    d.trackHide.text = true;
    const layout = coverLayout(d)!;
    expect(layout.source).toEqual(source ? expect.objectContaining(source) : null);
    expect(layout.texts.map((t) => t.text)).toEqual(titles);
  });

  it('follows the ratio and resolution: 9:16 at 720 is 720 × 1280', () => {
    const d = draftWith({ ratio: '9:16', cover: { source: 'frame', time: 1 } });
    d.export.res = 720;
    expect([coverLayout(d)!.W, coverLayout(d)!.H]).toEqual([720, 1280]);
  });
});

describe('drawCover', () => {
  const picture = { naturalWidth: 200, naturalHeight: 100 } as unknown as Drawable;
  const loader = (fail = ''): MediaLoader => ({
    image: async () => (fail ? Promise.reject(fail) : picture),
    videoFrame: async () => picture,
  });

  it('fills black, fits the picture inside and draws no cue', async () => {
    const ctx = Object.assign(fakeContext(), { drawImage: (...a: unknown[]) => drawn.push(a) });
    const drawn: unknown[][] = [];
    const d = draftWith({ cover: { source: 'image', path: '/m/p.png' } });
    await drawCover(ctx, coverLayout(d)!, loader());
    expect(ctx.calls[0]).toMatchObject({ op: 'fillRect', args: [0, 0, 1920, 1080], state: { fillStyle: '#000000' } });
    expect(drawn).toEqual([[picture, 0, 60, 1920, 960]]);
    expect(ctx.calls.some((c) => c.op === 'fillText' && String(c.args[0]).includes('字幕'))).toBe(false);
  });

  it('passes the loading error on', async () => {
    const ctx = Object.assign(fakeContext(), { drawImage: () => {} });
    const d = draftWith({ cover: { source: 'image', path: '/gone.png' } });
    await expect(drawCover(ctx, coverLayout(d)!, loader('读不了图片：/file/x'))).rejects.toBe('读不了图片：/file/x');
  });
});

describe('coverDescription', () => {
  it.each([
    [undefined, ''],
    [{ source: 'image', path: '/a/b/封面.png' }, '图片：封面.png'],
    [{ source: 'frame', time: 62.345 }, '时间线 00:01:02.3 这一帧'],
  ] as const)('%o → %j', (cover, want) => expect(coverDescription(cover)).toBe(want));
});

describe('hostFrameBox', () => {
  const layout = (source: CoverLayout['source']): CoverLayout => ({ W: 1280, H: 720, source, texts: [] });
  const video = (x: number, y: number, w: number, h: number): CoverLayout['source'] => ({
    kind: 'video',
    path: '/m/v.mp4',
    time: 1,
    rect: { x, y, w, h },
  });
  const cases: [string, CoverLayout['source'], PixelBox | null][] = [
    ['a video filling the cover', video(0, 0, 1280, 720), { x: 0, y: 0, w: 1280, h: 720 }],
    // Edges rounded on their own, so that two neighbouring pictures would meet.
    ['a scaled video, in whole pixels', video(134.4, 75.6, 1011.2, 568.8), { x: 134, y: 76, w: 1012, h: 568 }],
    ['a video reaching past an edge is drawn by the page', video(-10, 0, 1300, 720), null],
    ['as is one past the bottom', video(0, 100, 1280, 720), null],
    ['a picture is drawn by the page', { kind: 'image', path: '/m/p.png', rect: 'fit' }, null],
    ['no clip: drawn by the page', null, null],
  ];
  it.each(cases)('%s', (_n, source, box) => expect(hostFrameBox(layout(source))).toEqual(box));
});
