// The renderer's pixels in Chromium: where outline, shadow, rotation, underline and background
// ink actually lands, and the embedded calligraphy face.
import type { Page } from 'playwright-core';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEFAULT_SUBTITLE_STYLE, DEFAULT_TEXT_STYLE } from '../ui/model/defaults';
import type { TextStyle } from '../ui/model/types';
import { kv, startTextHarness, type HarnessSession } from './support/harness-page';
import { FONTS } from './support/harness-server';

const W = 1000;
const H = 1000;
// 100 px text in the middle of the frame, red, with a blue outline when one is on.
const plain: TextStyle = {
  ...DEFAULT_TEXT_STYLE,
  fontSizeRel: 0.1,
  color: '#FF0000',
  strokeColor: '#0000FF',
  strokeOn: false,
};

let session: HarnessSession;
let page: Page;

beforeAll(async () => {
  session = await startTextHarness();
  page = await session.open();
  await kv(page, 'setPlatform', 'linux');
});

afterAll(async () => {
  await session?.close();
});

describe('drawText in Chromium', () => {
  it('reaches fb + ow beyond the glyphs with the outline', async () => {
    const style: TextStyle = { ...plain, fontSizeRel: 0.2, strokeOn: true, strokeRel: 0.2 };
    const reach = 0.004 * 200 + 0.2 * 200 * 0.75;
    const glyphs = (await kv(page, 'plainBounds', 'H', style, W, H))!;
    const inked = (await kv(page, 'bounds', 'H', style, W, H))!;
    expect(glyphs.left - inked.left).toBeCloseTo(reach, -0.5);
    expect(inked.right - glyphs.right).toBeCloseTo(reach, -0.5);
    expect(glyphs.top - inked.top).toBeCloseTo(reach, -0.5);
    expect(inked.bottom - glyphs.bottom).toBeCloseTo(reach, -0.5);
  });

  // The text covers part of its shadow, so only the edges the shadow moves past are compared;
  // the shadow comes from the thin faux-bold stroke and so matches the glyph outline.
  it.each([
    ['upwards', 90, 'top', -40],
    ['level sideways', 90, 'left', 0],
    ['to the right', 0, 'right', 40],
    ['level vertically', 0, 'top', 0],
  ] as const)('throws the shadow %s (%s°): its %s edge moves by %s', async (_, angle, edge, shift) => {
    const style: TextStyle = {
      ...plain,
      shadow: { on: true, color: '#00FF00', opacity: 1, blur: 0, distance: 0.4, angle },
    };
    const text = (await kv(page, 'bounds', '工', style, W, H, 'red'))!;
    const shadow = (await kv(page, 'bounds', '工', style, W, H, 'green'))!;
    expect(shadow[edge] - text[edge]).toBeCloseTo(shift, -0.5);
  });

  it('turns a rotated line clockwise on screen', async () => {
    const rotated = await kv(page, 'thirds', '一一一一一', { ...plain, rotation: 20 }, W, H);
    const slope = Math.atan2(rotated.right.y - rotated.left.y, rotated.right.x - rotated.left.x);
    expect((slope * 180) / Math.PI).toBeCloseTo(20, -0.5);
    const level = await kv(page, 'thirds', '一一一一一', plain, W, H);
    expect(Math.abs(level.right.y - level.left.y)).toBeLessThan(1.5);
  });

  it('draws the underline 0.55 px below the middle of the line, 0.06 px high', async () => {
    const layout = await kv(page, 'layout', 'ace', plain, W, H);
    const line = (await kv(page, 'diffBounds', 'ace', plain, { ...plain, underline: true }, W, H))!;
    expect(line.top).toBeCloseTo(layout.cy + 55, -0.5);
    expect(line.bottom - line.top).toBeCloseTo(6, -0.5);
    expect(line.left).toBeCloseTo(layout.cx - layout.w / 2, -0.5);
    expect(line.right - line.left).toBeCloseTo(layout.w, -0.5);
  });

  it('moves the background up by half its height with offY 1, as textBox says', async () => {
    const bg = { on: true, color: '#0000FF', opacity: 1, radius: 0 };
    const centred = (await kv(page, 'bounds', '字幕', { ...plain, bg }, W, H, 'blue'))!;
    const raisedStyle = { ...plain, bg: { ...bg, offY: 1 } };
    const raised = (await kv(page, 'bounds', '字幕', raisedStyle, W, H, 'blue'))!;
    const bh = centred.bottom - centred.top;
    expect(bh).toBeCloseTo(122 + 20, -0.5);
    expect(centred.top - raised.top).toBeCloseTo(bh / 2, -0.5);
    expect(centred.bottom - raised.bottom).toBeCloseTo(bh / 2, -0.5);
    const box = await kv(page, 'textBox', '字幕', raisedStyle, W, H);
    expect(box.y).toBeCloseTo(raised.top, -0.5);
  });

  it('fills the background in its colour at its opacity', async () => {
    const style = { ...plain, bg: { on: true, color: '#0000FF', opacity: 0.5, radius: 0 } };
    const box = await kv(page, 'textBox', '字幕', style, W, H);
    const alpha = await kv(page, 'alphaAt', '字幕', style, W, H, Math.ceil(box.x) + 2, Math.ceil(box.y) + 2);
    expect(alpha).toBeGreaterThanOrEqual(126);
    expect(alpha).toBeLessThanOrEqual(129);
  });
});

describe('embedded calligraphy face', () => {
  const sample = 'Kai 柳公权 123';
  const font = `80px ${JSON.stringify(DEFAULT_SUBTITLE_STYLE.fontFamily)}`;

  it('loads from /fonts and measures unlike the fallback', async () => {
    expect(existsSync(join(FONTS, 'FZLiuGongQuan.ttf')), 'the UI build copies the font: npm run build').toBe(true);
    const fresh = await session.open();
    const before = await kv(fresh, 'measure', font, sample);
    expect(await kv(fresh, 'loadFont', '/fonts/FZLiuGongQuan.ttf')).toBe(true);
    const after = await kv(fresh, 'measure', font, sample);
    expect(Math.abs(after - before)).toBeGreaterThan(1);
    expect(await fresh.evaluate(() => document.fonts.check('80px "KVLiuGongQuan"'))).toBe(true);
    await fresh.close();
  });

  it('logs the failure and keeps the fallback when the file is missing', async () => {
    const fresh = await session.open();
    const logged: string[] = [];
    fresh.on('console', (msg) => logged.push(msg.text()));
    expect(await kv(fresh, 'loadFont', '/fonts/missing.ttf')).toBe(false);
    expect(logged.some((line) => line.startsWith('内置柳公权字体加载失败'))).toBe(true);
    await fresh.close();
  });
});
