import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_SUBTITLE_STYLE, DEFAULT_TEXT_STYLE } from './defaults';
import { setPlatformClass } from './platform';
import { fakeContext } from './testing/fake-context';
import {
  forgetWidths,
  inkWidths,
  keepWidths,
  layoutText,
  placeText,
  sharingLayouts,
  subtitleBand,
  textBox,
  wrapText,
} from './text-layout';
import type { TextStyle } from './types';

// The fake context measures CJK at 1 em, Latin at 0.5 em, white space at 0.25 em; at 10px a
// Chinese character is 10 wide and a Latin letter 5.
const ctx10 = () => {
  const ctx = fakeContext();
  ctx.font = '10px x';
  return ctx;
};

beforeEach(() => setPlatformClass('linux'));
afterEach(() => setPlatformClass('linux'));

describe('wrapText', () => {
  it.each([
    ['Chinese breaks between any two characters', '一二三四五六七', 35, ['一二三', '四五六', '七']],
    ['English breaks only at spaces', 'hello big world', 45, ['hello big', 'world']],
    ['a word with an apostrophe and a comma stays whole', "I don't, ok", 35, ['I', "don't,", 'ok']],
    ['mixed text keeps Latin words whole', '我们say hello世界', 40, ['我们say', 'hello世', '界']],
    ['white space alone gives no lines', '   \n  ', 100, []],
    ['leading white space of the first line stays', '  ab', 100, ['  ab']],
    ['trailing white space is dropped', 'ab   ', 100, ['ab']],
    ['a line break is ordinary white space', 'ab\ncd', 100, ['ab\ncd']],
    ['an over-wide token overflows on its own line', '甲 extraordinarily 乙', 30, ['甲', 'extraordinarily', '乙']],
    ['an over-wide first token stays on the first line', 'supercalifragilistic', 20, ['supercalifragilistic']],
  ])('%s', (_, text, max, want) => {
    expect(wrapText(ctx10(), text, max)).toEqual(want);
  });

  it('keeps a character outside the basic plane as one token', () => {
    expect(wrapText(ctx10(), '𠀀𠀁𠀂', 20)).toEqual(['𠀀𠀁', '𠀂']);
  });
});

describe('layoutText', () => {
  it('lays out the default subtitle style on a 1920×1080 frame', () => {
    const ctx = fakeContext();
    const l = layoutText(ctx, '字幕测试', DEFAULT_SUBTITLE_STYLE, 1920, 1080);
    expect(l.px).toBeCloseTo(78, 9);
    expect(l.lineH).toBeCloseTo(95.16, 9);
    expect([l.cx, l.cy]).toEqual([960, expect.closeTo(1017, 9)]);
    expect(l.lines).toEqual(['字幕测试']);
    expect(l.w).toBeCloseTo(4 * 78, 9);
    expect(l.h).toBeCloseTo(95.16, 9);
    expect(ctx.font).toBe(`${l.px}px "KVLiuGongQuan"`);
  });

  it('wraps at 82 % of the frame width and sets italic, bold and letter spacing', () => {
    const style: TextStyle = { ...DEFAULT_TEXT_STYLE, fontSizeRel: 0.1, italic: true, bold: true, letterSpacing: 0.5 };
    const ctx = fakeContext();
    const l = layoutText(ctx, '一二三四五六', style, 1000, 100);
    // 10px characters advance 15px with spacing; 820 / 15 = 54 fit, so everything fits on one line.
    expect(l.lines).toEqual(['一二三四五六']);
    expect(l.w).toBe(90);
    expect(ctx.font).toBe('italic bold 10px "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC"');
    expect(ctx.letterSpacing).toBe('5px');
    const narrow = layoutText(ctx, '一二三四五六', { ...style, maxWidthRel: 0.05 }, 1000, 100);
    expect(narrow.lines).toEqual(['一二三', '四五六']);
    expect(narrow.h).toBeCloseTo(2 * 10 * 1.22, 9);
  });

  it('measures the same with spacing done by hand on an engine without letterSpacing', () => {
    const style: TextStyle = { ...DEFAULT_TEXT_STYLE, fontSizeRel: 0.1, letterSpacing: 0.3 };
    const native = layoutText(fakeContext(true), 'ab 一二 cd 三四', { ...style, maxWidthRel: 0.06 }, 1000, 100);
    const manual = layoutText(fakeContext(false), 'ab 一二 cd 三四', { ...style, maxWidthRel: 0.06 }, 1000, 100);
    expect(manual.lines).toEqual(native.lines);
    expect(manual.widths).toEqual(native.widths);
    expect(native.lines.length).toBeGreaterThan(1);
  });
});

describe('ink widths', () => {
  it.each([
    ['linux', 5.85, 0.312],
    ['mac', 5.85, 0.312],
    ['win', 5.226, 0.702],
  ] as const)('on %s the default subtitle at 78px has outline %s and faux bold %s', (cls, ow, fb) => {
    setPlatformClass(cls);
    const w = inkWidths(DEFAULT_SUBTITLE_STYLE, 78);
    expect(w.ow).toBeCloseTo(ow, 9);
    expect(w.fb).toBeCloseTo(fb, 9);
  });

  it('has no outline with strokeOn false', () => {
    expect(inkWidths(DEFAULT_TEXT_STYLE, 100).ow).toBe(0);
  });
});

describe('textBox', () => {
  // 100 px font on a 1000×1000 frame; "一二" is 200 wide, one line 122 high, centred at (500, 500).
  const base: TextStyle = { ...DEFAULT_SUBTITLE_STYLE, fontSizeRel: 0.1, x: 0, y: 0 };
  const e = 0.004 * 100 + 0.1 * 100 * 0.75;

  it('grows the text block by the ink extent on every side', () => {
    const box = textBox(fakeContext(), '一二', base, 1000, 1000);
    expect(box.x).toBeCloseTo(400 - e, 9);
    expect(box.y).toBeCloseTo(500 - 61 - e, 9);
    expect(box.w).toBeCloseTo(200 + 2 * e, 9);
    expect(box.h).toBeCloseTo(122 + 2 * e, 9);
  });

  it('grows by the padding of a centred background', () => {
    const box = textBox(fakeContext(), '一二', { ...base, bg: { on: true } }, 1000, 1000);
    expect(box).toEqual({
      x: expect.closeTo(380, 9),
      y: expect.closeTo(429, 9),
      w: expect.closeTo(240, 9),
      h: expect.closeTo(142, 9),
    });
  });

  it('grows upwards with offY 1: the background moves up by half its height', () => {
    const box = textBox(fakeContext(), '一二', { ...base, bg: { on: true, offY: 1 } }, 1000, 1000);
    const bh = 122 + 20;
    expect(box.y).toBeCloseTo(500 - bh, 9);
    expect(box.y + box.h).toBeCloseTo(500 + bh, 9);
    expect(box.w).toBeCloseTo(240, 9);
  });

  it('is the bare ink extent for white space, background or not', () => {
    for (const style of [base, { ...base, bg: { on: true } }]) {
      expect(textBox(fakeContext(), '   ', style, 1000, 1000)).toEqual({
        x: expect.closeTo(500 - e, 9),
        y: expect.closeTo(500 - e, 9),
        w: expect.closeTo(2 * e, 9),
        h: expect.closeTo(2 * e, 9),
      });
    }
  });

  it('leaves the context as it found it', () => {
    const ctx = fakeContext();
    const before = ctx.snapshot();
    textBox(ctx, '一二', { ...base, letterSpacing: 1 }, 1000, 1000);
    expect(ctx.snapshot()).toEqual(before);
  });
});

describe('placeText', () => {
  const style = { ...DEFAULT_SUBTITLE_STYLE, x: 0.3, y: -0.4 };
  const box = { w: 400, h: 100 };
  const m = 0.165 * 78;

  it.each([
    ['top', 0.3, 1 - (100 + 2 * m) / 1080],
    ['bottom', 0.3, -1 + (100 + 2 * m) / 1080],
    ['vcenter', 0.3, 0],
    ['left', -1 + 400 / 1920, -0.4],
    ['right', 1 - 400 / 1920, -0.4],
    ['hcenter', 0, -0.4],
  ] as const)('%s', (preset, x, y) => {
    const at = placeText(box, style, 1920, 1080, preset);
    expect(at.x).toBeCloseTo(x, 12);
    expect(at.y).toBeCloseTo(y, 12);
  });
});

describe('subtitleBand', () => {
  it.each([
    ['linux', 910, 170],
    ['win', 910, 170],
  ] as const)('of the default style at 1080 on %s is clamped at the bottom', (cls, top, height) => {
    setPlatformClass(cls);
    expect(subtitleBand(DEFAULT_SUBTITLE_STYLE, 1080)).toEqual({ top, height });
  });

  it('widens with background offset and shadow, and keeps even rows inside the frame', () => {
    const style: TextStyle = { ...DEFAULT_SUBTITLE_STYLE, y: 0 };
    // th = 190.32, e = 6.162, o = 105.322: rows 434..646.
    expect(subtitleBand(style, 1080)).toEqual({ top: 434, height: 212 });
    // Background reach 7.8 + |0.5 × 205.92| = 110.76 → o = 209.92.
    expect(subtitleBand({ ...style, bg: { on: true, offY: 1 } }, 1080)).toEqual({ top: 330, height: 420 });
    // Shadow adds (0.2 + 0.1) × 78 = 23.4 → o = 128.722.
    const shadow = { on: true, color: '#000000', opacity: 1, blur: 0.1, distance: 0.2, angle: 45 };
    expect(subtitleBand({ ...style, shadow }, 1080)).toEqual({ top: 410, height: 260 });
    expect(subtitleBand({ ...style, y: 0.99 }, 1080)).toEqual({ top: 0, height: 112 });
  });

  it('covers the whole frame for rotated text and counts the lines asked for', () => {
    expect(subtitleBand({ ...DEFAULT_SUBTITLE_STYLE, rotation: 5 }, 720)).toEqual({ top: 0, height: 720 });
    const one = subtitleBand({ ...DEFAULT_SUBTITLE_STYLE, y: 0 }, 1080, 1);
    expect(one.height).toBeLessThan(212);
    expect((one.top % 2) + (one.height % 2)).toBe(0);
  });
});

describe('layouts shared within one drawing', () => {
  // Counts what the context is asked to measure.
  function counting() {
    const ctx = ctx10();
    let measured = 0;
    const measure = ctx.measureText.bind(ctx);
    ctx.measureText = (text: string) => {
      measured++;
      return measure(text);
    };
    return { ctx, measured: () => measured };
  }
  const style: TextStyle = { ...DEFAULT_SUBTITLE_STYLE, letterSpacing: 0 };

  it('measures a text laid out twice in one drawing once, with the same result', () => {
    const alone = counting();
    const first = layoutText(alone.ctx, '一二三四五六七八九十', style, 200, 100);
    const once = alone.measured();
    layoutText(alone.ctx, '一二三四五六七八九十', style, 200, 100);
    expect(alone.measured()).toBe(2 * once); // outside a drawing nothing is kept

    const shared = counting();
    const [a, b] = sharingLayouts(() => [
      layoutText(shared.ctx, '一二三四五六七八九十', style, 200, 100),
      textBox(shared.ctx, '一二三四五六七八九十', style, 200, 100),
    ]);
    expect(shared.measured()).toBe(once);
    expect(a).toEqual(first);
    expect(b).toEqual(textBox(ctx10(), '一二三四五六七八九十', style, 200, 100));
  });

  it('measures again for another text, size or frame, and forgets everything after the drawing', () => {
    const { ctx, measured } = counting();
    sharingLayouts(() => {
      layoutText(ctx, '一二三', style, 200, 100);
      for (const [text, st, W] of [
        ['一二三四', style, 200],
        ['一二三', { ...style, fontSizeRel: style.fontSizeRel * 2 }, 200],
        ['一二三', style, 100],
      ] as const) {
        const before = measured();
        layoutText(ctx, text, st, W, 100);
        expect(measured()).toBeGreaterThan(before);
      }
    });
    const n = measured();
    layoutText(ctx, '一二三', style, 200, 100);
    expect(measured()).toBeGreaterThan(n);
  });
});

describe('widths kept on a canvas drawn again and again', () => {
  const style: TextStyle = { ...DEFAULT_SUBTITLE_STYLE, letterSpacing: 0 };

  // A context whose measurements can be made to change, as when a face finishes loading.
  function loading() {
    const ctx = ctx10();
    const asked: string[] = [];
    let em = 1;
    const measure = ctx.measureText.bind(ctx);
    ctx.measureText = (text: string) => {
      asked.push(text);
      return { width: measure(text).width * em } as TextMetrics;
    };
    return { ctx, asked, loaded: (k: number) => void (em = k) };
  }

  it('measures only what typing at the end adds, and lays out as a fresh context would', () => {
    const { ctx, asked } = loading();
    keepWidths(ctx);
    // 11 characters of 7.2px fit in 82px: two lines, the second of 9 characters.
    const text = '一二三四五六七八九十一二三四五六七八九十';
    layoutText(ctx, text.slice(0, 19), style, 100, 100);
    asked.length = 0;
    const typed = layoutText(ctx, text, style, 100, 100);
    expect(typed).toEqual(layoutText(ctx10(), text, style, 100, 100));
    expect(typed.lines).toEqual([text.slice(0, 11), text.slice(11)]);
    expect(asked).toEqual([text.slice(11)]);
  });

  it('measures again after a face loads, and not on contexts that keep nothing', () => {
    const kept = loading();
    keepWidths(kept.ctx);
    const before = layoutText(kept.ctx, '一二三四五六', style, 200, 100);
    kept.loaded(2);
    expect(layoutText(kept.ctx, '一二三四五六', style, 200, 100)).toEqual(before); // still the kept widths
    forgetWidths(kept.ctx);
    const after = layoutText(kept.ctx, '一二三四五六', style, 200, 100);
    expect(after.w).toBeCloseTo(2 * before.w, 9);

    const plain = loading();
    layoutText(plain.ctx, '一二三四五六', style, 200, 100);
    plain.loaded(2);
    expect(layoutText(plain.ctx, '一二三四五六', style, 200, 100).w).toBeCloseTo(2 * before.w, 9);
  });
});
