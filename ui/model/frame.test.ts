import { describe, expect, it } from 'vitest';
import { clipRect, frameSize } from './frame';

describe('frameSize', () => {
  const table: Record<string, string[]> = {
    '16:9': ['854×480', '1280×720', '1920×1080', '2560×1440', '3840×2160'],
    '9:16': ['480×854', '720×1280', '1080×1920', '1440×2560', '2160×3840'],
    '1:1': ['480×480', '720×720', '1080×1080', '1440×1440', '2160×2160'],
    '4:3': ['640×480', '960×720', '1440×1080', '1920×1440', '2880×2160'],
    '3:4': ['480×640', '720×960', '1080×1440', '1440×1920', '2160×2880'],
  };
  const cases = Object.entries(table).flatMap(([ratio, sizes]) =>
    [480, 720, 1080, 1440, 2160].map((res, i) => [ratio, res, sizes[i]] as const),
  );

  it.each(cases)('%s at %s is %s', (ratio, res, want) => {
    const { W, H } = frameSize(ratio, res);
    expect(`${W}×${H}`).toBe(want);
  });

  it('reads a ratio it cannot parse as 16:9', () => {
    expect(frameSize('wide', 720)).toEqual({ W: 1280, H: 720 });
    expect(frameSize('4:0', 720)).toEqual({ W: 1280, H: 720 });
  });
});

describe('clipRect', () => {
  it.each([
    [
      'the scaled example',
      { width: 1920, height: 1080 },
      { scale: 0.79, x: 0, y: 0 },
      { x: 134, y: 76, w: 1012, h: 568 },
    ],
    [
      'a tall picture fitted by height, 405 rounding up to 406',
      { width: 1080, height: 1920 },
      { scale: 1, x: 0, y: 0 },
      { x: 437, y: 0, w: 406, h: 720 },
    ],
    [
      'a picture moved right and up',
      { width: 1280, height: 720 },
      { scale: 0.5, x: 0.5, y: 0.5 },
      { x: 640, y: 0, w: 640, h: 360 },
    ],
    ['a material without a size', { width: 0 }, { scale: 1, x: 0, y: 0 }, { x: 0, y: 0, w: 1280, h: 720 }],
    ['a tiny scale', { width: 1920, height: 1080 }, { scale: 0.0001, x: 0, y: 0 }, { x: 639, y: 359, w: 2, h: 2 }],
  ])('%s', (_, material, clip, want) => {
    expect(clipRect(material, clip, 1280, 720)).toEqual(want);
  });
});
