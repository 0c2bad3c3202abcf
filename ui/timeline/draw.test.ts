import { describe, expect, it } from 'vitest';
import { PlainBlocks } from './draw';

type R = [number, number, number, number, number];

function shapes(blocks: [number, number, number, number][]): R[] {
  const out: R[] = [];
  const plain = new PlainBlocks({
    roundRect: (x: number, y: number, w: number, h: number, r: number) => void out.push([x, y, w, h, r]),
  } as Pick<Path2D, 'roundRect'>);
  for (const [x, y, w, h] of blocks) plain.add({ x, y, w, h });
  plain.flush();
  return out;
}

describe('PlainBlocks', () => {
  it.each<[string, [number, number, number, number][], R[]]>([
    ['a block alone keeps its own corner', [[10, 5, 12, 20]], [[10, 5, 12, 20, 3]]],
    [
      'blocks a pixel or more apart stay apart',
      [
        [0, 5, 8, 20],
        [9, 5, 8, 20],
      ],
      [
        [0, 5, 8, 20, 3],
        [9, 5, 8, 20, 3],
      ],
    ],
    [
      'sub-pixel neighbours become one run with the smallest corner',
      [
        [0, 5, 0.3, 20],
        [0.32, 5, 0.3, 20],
        [0.9, 5, 0.3, 20],
      ],
      [[0, 5, 1.2, 20, 0.15]],
    ],
    [
      'a gap over half a pixel ends the run',
      [
        [0, 5, 0.3, 20],
        [0.9, 5, 0.3, 20],
      ],
      [
        [0, 5, 0.3, 20, 0.15],
        [0.9, 5, 0.3, 20, 0.15],
      ],
    ],
    [
      'another row never joins',
      [
        [0, 5, 0.3, 20],
        [0.3, 30, 0.3, 20],
      ],
      [
        [0, 5, 0.3, 20, 0.15],
        [0.3, 30, 0.3, 20, 0.15],
      ],
    ],
    [
      'a block inside the run does not shorten it',
      [
        [0, 5, 4, 20],
        [1, 5, 1, 20],
      ],
      [[0, 5, 4, 20, 0.5]],
    ],
  ])('%s', (_n, blocks, expected) => {
    const got = shapes(blocks);
    expect(got.length).toBe(expected.length);
    got.forEach((g, i) => g.forEach((v, k) => expect(v).toBeCloseTo(expected[i]![k]!, 9)));
  });
});
