// The export's band pictures in Chromium: each file, made from the part of the band the text can
// reach, decodes to the very pixels of the whole band read back, and the reach holds all the ink.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { defaultSubtitleStyle } from '../ui/model/defaults';
import type { TextStyle } from '../ui/model/types';
import { decodePng } from '../ui/export/testing/png-decode';
import { kv, startTextHarness, type HarnessSession } from './support/harness-page';

const W = 1280;
const H = 720;
const sub = (over: Partial<TextStyle>): TextStyle => ({ ...defaultSubtitleStyle(), ...over });
const shadow = (angle: number, distance: number, blur: number) => ({
  on: true,
  color: '#102030',
  opacity: 0.8,
  angle,
  distance,
  blur,
});
const TEXTS = ['第 1 句：字幕校对的样例文字', 'Ågjpqy fi ÉÇ ‘quoted’ …', '한국어 テキスト 中文，標點！', '   ', ''];
const LONG = '这是一条很长的字幕，长到一行放不下，所以会折成两行甚至三行来显示，看看最下面一行';

const STYLES: [string, TextStyle, string[]][] = [
  ['the default outline', sub({}), TEXTS],
  ['no outline, underlined, left-aligned', sub({ strokeOn: false, underline: true, align: 'left' }), TEXTS],
  [
    'a thick half-transparent outline, italic and bold',
    sub({ strokeRel: 0.3, strokeOpacity: 0.5, italic: true, bold: true }),
    TEXTS,
  ],
  ['a shadow thrown down-right with blur', sub({ shadow: shadow(-45, 0.3, 0.2) }), TEXTS],
  ['a long shadow straight up, no outline', sub({ strokeOn: false, shadow: shadow(90, 0.8, 0) }), TEXTS],
  [
    'a background box shifted off the text',
    sub({ bg: { on: true, color: '#000000', opacity: 0.6, radius: 0.3, padX: 0.4, padY: 0.3, offX: 0.9, offY: 0.2 } }),
    TEXTS,
  ],
  ['rotated, with a shadow (the band is the whole frame)', sub({ rotation: 25, shadow: shadow(200, 0.3, 0.1) }), TEXTS],
  ['wrapped onto several lines, right-aligned', sub({ maxWidthRel: 0.3, align: 'right' }), [LONG]],
  ['wide and tight letter spacing', sub({ letterSpacing: 0.3 }), TEXTS.slice(0, 2)],
  [
    'negative letter spacing, large text at the frame edge',
    sub({ letterSpacing: -0.15, fontSizeRel: 0.15, x: 0.9 }),
    TEXTS.slice(0, 3),
  ],
];

let session: HarnessSession;
let page: Page;

beforeAll(async () => {
  session = await startTextHarness();
  page = await session.open();
  await kv(page, 'setPlatform', 'linux');
  expect(await kv(page, 'loadFont', '/fonts/FZLiuGongQuan.ttf')).toBe(true);
});

afterAll(async () => {
  await session?.close();
});

/** Whether every pixel with any opacity lies inside the reach, off its edges inside the band. */
function inkWithin(
  rgba: Uint8Array,
  width: number,
  height: number,
  reach: { x: number; y: number; w: number; h: number } | null,
): boolean {
  const x0 = reach ? Math.max(reach.x, 0) : 0;
  const y0 = reach ? Math.max(reach.y, 0) : 0;
  const x1 = reach ? Math.min(reach.x + reach.w, width) : 0;
  const y1 = reach ? Math.min(reach.y + reach.h, height) : 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (rgba[(y * width + x) * 4 + 3] === 0) continue;
      const inner =
        (x > x0 || x0 === 0) && (x < x1 - 1 || x1 === width) && (y > y0 || y0 === 0) && (y < y1 - 1 || y1 === height);
      if (!inner) return false;
    }
  }
  return true;
}

describe('band pictures made from the text reach', () => {
  it.each(STYLES)('%s: the same pixels as the whole band, all ink inside the reach', async (_, style, texts) => {
    const pictures = await kv(page, 'exportBands', texts, style, W, H);
    // The blank picture, then one a distinct text.
    expect(pictures.length).toBe(new Set(texts).size + 1);
    expect(pictures[0]!.reach).toBeNull();
    for (const [i, p] of pictures.entries()) {
      const label = `picture ${i} (${JSON.stringify(texts[i - 1] ?? 'blank')})`;
      const whole = decodePng(Buffer.from(p.whole, 'base64'));
      const written = decodePng(Buffer.from(p.written, 'base64'));
      expect([written.width, written.height], label).toEqual([p.width, p.height]);
      expect(Buffer.from(written.rgba).equals(Buffer.from(whole.rgba)), label).toBe(true);
      expect(inkWithin(whole.rgba, p.width, p.height, p.reach ?? null), label).toBe(true);
    }
  });

  it('reads much less than the band for a line of subtitle', async () => {
    const [, p] = await kv(page, 'exportBands', [TEXTS[0]!], sub({}), W, H);
    expect(p!.reach!.w * p!.reach!.h).toBeLessThan(0.6 * p!.width * p!.height);
  });
});
