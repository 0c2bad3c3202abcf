import { describe, expect, it } from 'vitest';
import { readPam } from './pam';

function pam(header: string, pixels: number[]): ArrayBuffer {
  const head = new TextEncoder().encode(header);
  const out = new Uint8Array(head.length + pixels.length);
  out.set(head);
  out.set(pixels, head.length);
  return out.buffer;
}

const HEADER = 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n';
const PIXELS = [1, 2, 3, 255, 4, 5, 6, 255];

describe('readPam', () => {
  it('reads the size and the pixels after the header', () => {
    const p = readPam(pam(HEADER, PIXELS))!;
    expect([p.width, p.height]).toEqual([2, 1]);
    expect([...p.data]).toEqual(PIXELS);
  });

  it.each([
    ['a cut picture', HEADER, PIXELS.slice(0, 7)],
    ['bytes beyond the picture', HEADER, [...PIXELS, 0]],
    ['three channels', HEADER.replace('DEPTH 4', 'DEPTH 3'), PIXELS.slice(0, 6)],
    ['16-bit samples', HEADER.replace('MAXVAL 255', 'MAXVAL 65535'), [...PIXELS, ...PIXELS]],
    ['no end of header', HEADER.replace('ENDHDR', 'ENDHDX'), PIXELS],
    ['another format', 'P6\n2 1\n255\n', PIXELS.slice(0, 6)],
    ['a zero width', HEADER.replace('WIDTH 2', 'WIDTH 0'), []],
    ['nothing', '', []],
  ])('refuses %s', (_what, header, pixels) => {
    expect(readPam(pam(header, pixels))).toBeNull();
  });
});
