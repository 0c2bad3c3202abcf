import { afterEach, describe, expect, it } from 'vitest';
import { colorWithOpacity } from './color';
import { DEFAULT_SUBTITLE_STYLE } from './defaults';
import { setPlatformClass } from './platform';
import { canonicalFamily, familyLabel, fontList, fontPx, platformFactors } from './text-fonts';

afterEach(() => setPlatformClass('linux'));

describe('font resolution', () => {
  it.each([
    ['PingFang SC', '"PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC"', 'PingFang SC'],
    ['Microsoft YaHei', '"PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC"', 'PingFang SC'],
    ['SimSun', '"Songti SC", "SimSun", "Noto Serif CJK SC"', 'Songti SC'],
    ['Kaiti SC', '"Kaiti SC", "KaiTi", "AR PL UKai CN"', 'Kaiti SC'],
    ['KVLiuGongQuan', '"KVLiuGongQuan"', 'KVLiuGongQuan'],
    ['My "odd" font', '"My \\"odd\\" font"', 'My "odd" font'],
  ])('%s draws with %s and is stored as %s', (family, list, canonical) => {
    expect(fontList(family)).toBe(list);
    expect(canonicalFamily(family)).toBe(canonical);
  });

  it('labels table families by their Windows names only on Windows', () => {
    setPlatformClass('win');
    expect(familyLabel('PingFang SC', '苹方')).toBe('微软雅黑');
    expect(familyLabel('Kaiti SC', '楷体-简')).toBe('楷体');
    expect(familyLabel('KVLiuGongQuan', '柳公权')).toBe('柳公权');
    setPlatformClass('linux');
    expect(familyLabel('PingFang SC', '苹方')).toBe('苹方');
  });

  it('sizes the font by frame height and scale', () => {
    expect(fontPx(DEFAULT_SUBTITLE_STYLE, 720)).toBeCloseTo(52, 9);
    expect(fontPx({ ...DEFAULT_SUBTITLE_STYLE, scale: 1.5 }, 1080)).toBeCloseTo(117, 9);
  });

  it('uses the Windows factors only on win', () => {
    expect(platformFactors('win')).toEqual({ strokeGain: 0.67, fillBold: 0.009 });
    for (const cls of ['linux', 'mac', 'ipad', 'android', 'other'] as const) {
      expect(platformFactors(cls)).toEqual({ strokeGain: 0.75, fillBold: 0.004 });
    }
  });
});

describe('colorWithOpacity', () => {
  it.each([
    ['#AA4936', 0.5, 'rgba(170, 73, 54, 0.5)'],
    ['#ffffff', 1, 'rgba(255, 255, 255, 1)'],
    ['#0f8', 0.25, 'rgba(0, 255, 136, 0.25)'],
    ['#000000', 7, 'rgba(0, 0, 0, 1)'],
    ['red', 0.3, 'rgba(0, 0, 0, 0.3)'],
  ])('%s at %s is %s', (color, opacity, want) => {
    expect(colorWithOpacity(color, opacity)).toBe(want);
  });
});
