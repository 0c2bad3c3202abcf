import { beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_SUBTITLE_STYLE, DEFAULT_TEXT_STYLE } from './defaults';
import { setPlatformClass } from './platform';
import { fakeContext, type DrawCall } from './testing/fake-context';
import { drawText } from './text-draw';
import type { Shadow, TextStyle } from './types';

// These check the order of the drawing passes; the pixels themselves are checked in a browser.
const shadow: Shadow = { on: true, color: '#00FF00', opacity: 0.5, blur: 0.1, distance: 0.2, angle: 90 };
const base: TextStyle = { ...DEFAULT_SUBTITLE_STYLE, fontSizeRel: 0.1, x: 0, y: 0, shadow };
const casting = (c: DrawCall) => c.state.shadowColor !== 'rgba(0, 0, 0, 0)';

function passes(style: TextStyle, text = '一二'): DrawCall[] {
  const ctx = fakeContext();
  drawText(ctx, text, style, 1000, 1000);
  return ctx.calls.filter((c) => /Text$|fillRect/.test(c.op));
}

beforeEach(() => setPlatformClass('linux'));

describe('drawText passes', () => {
  it('casts the shadow from the outline, at the outline opacity, and nowhere else', () => {
    const [outline, bold, fill, ...rest] = passes({ ...base, strokeOpacity: 0.4 });
    expect(rest).toEqual([]);
    expect(outline!.op).toBe('strokeText');
    expect(outline!.state).toMatchObject({
      strokeStyle: '#FFFFFF',
      lineWidth: expect.closeTo(2 * (0.4 + 7.5), 9),
      lineJoin: 'round',
      miterLimit: 2,
      globalAlpha: 0.4,
      shadowColor: 'rgba(0, 255, 0, 0.5)',
      shadowBlur: 10,
      shadowOffsetX: expect.closeTo(0, 9),
      shadowOffsetY: expect.closeTo(-20, 9),
    });
    expect(bold!.state).toMatchObject({ strokeStyle: '#AA4936', lineWidth: expect.closeTo(0.8, 9), globalAlpha: 1 });
    expect(casting(bold!)).toBe(false);
    expect(casting(fill!)).toBe(false);
  });

  it('without an outline casts the shadow from the faux-bold stroke', () => {
    const [bold, fill, ...rest] = passes({ ...base, strokeOn: false });
    expect(rest).toEqual([]);
    expect(bold!.op).toBe('strokeText');
    expect(casting(bold!)).toBe(true);
    expect(fill!.op).toBe('fillText');
    expect(casting(fill!)).toBe(false);
  });

  it('places lines by alignment and underlines each without a shadow', () => {
    const style: TextStyle = {
      ...DEFAULT_TEXT_STYLE,
      fontSizeRel: 0.1,
      maxWidthRel: 0.3,
      align: 'right',
      underline: true,
      shadow,
    };
    const calls = passes(style, '一二三 四');
    const fills = calls.filter((c) => c.op === 'fillText').map((c) => c.args);
    // Lines "一二三" (300) and "四" (100), block 300 wide, 244 high, drawn relative to the centre.
    expect(fills).toEqual([
      ['一二三', -150, expect.closeTo(-61, 9)],
      ['四', 50, expect.closeTo(61, 9)],
    ]);
    const rects = calls.filter((c) => c.op === 'fillRect');
    expect(rects.map((c) => c.args)).toEqual([
      [-150, expect.closeTo(-61 + 55, 9), 300, 6],
      [50, expect.closeTo(61 + 55, 9), 100, 6],
    ]);
    expect(rects.some(casting)).toBe(false);
  });

  it('draws the background once under all lines and leaves the context as it was', () => {
    const ctx = fakeContext();
    const before = ctx.snapshot();
    drawText(
      ctx,
      '一二三 四',
      { ...base, maxWidthRel: 0.3, rotation: 30, bg: { on: true, offY: 1, radius: 1 } },
      1000,
      1000,
    );
    const ops = ctx.calls.map((c) => c.op);
    expect(ops.slice(0, 5)).toEqual(['translate', 'rotate', 'beginPath', 'roundRect', 'fill']);
    expect(ctx.calls[1]!.args).toEqual([Math.PI / 6]);
    // bw = 300 + 40, bh = 244 + 20, moved up by half its height, corner radius half the short side.
    expect(ctx.calls[3]!.args).toEqual([-170, expect.closeTo(-132 - 132, 9), 340, 264, 132]);
    expect(ctx.calls[4]!.state.fillStyle).toBe('rgba(0, 0, 0, 0.5)');
    expect(ctx.snapshot()).toEqual(before);
  });

  it('casts no shadow for a style without one, whatever the context had set', () => {
    const ctx = fakeContext();
    ctx.shadowColor = '#FF0000';
    ctx.shadowOffsetY = 5;
    drawText(ctx, '一', { ...base, shadow: undefined, bg: { on: true } }, 1000, 1000);
    expect(ctx.calls.filter((c) => c.op !== 'translate').some(casting)).toBe(false);
    expect(ctx.shadowColor).toBe('#FF0000');
  });

  it('draws nothing for white space', () => {
    expect(passes({ ...base, bg: { on: true } }, '  ')).toEqual([]);
  });

  it('spaces letters by hand where the engine cannot', () => {
    const ctx = fakeContext(false);
    drawText(ctx, 'ab', { ...DEFAULT_TEXT_STYLE, fontSizeRel: 0.1, letterSpacing: 0.2 }, 1000, 1000);
    const fills = ctx.calls.filter((c) => c.op === 'fillText').map((c) => [c.args[0], c.args[1]]);
    // Each letter 50 wide plus 20 spacing: the line is 140 wide, centred.
    expect(fills).toEqual([
      ['a', -70],
      ['b', 0],
    ]);
  });
});
