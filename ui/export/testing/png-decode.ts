// Reading back the PNGs our encoder writes (8-bit RGBA, rows unfiltered or "Sub"-filtered).
import { inflateSync } from 'node:zlib';

/** Undoes the row filters of `raw`, the inflated image data; other filters are refused. */
export function unfilter(raw: Uint8Array, w: number, h: number): Uint8Array {
  const stride = w * 4;
  const out = new Uint8Array(stride * h);
  for (let y = 0; y < h; y++) {
    const f = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const left = x >= 4 ? out[y * stride + x - 4] : 0;
      if (f !== 0 && f !== 1) throw new Error(`unexpected filter ${f}`);
      out[y * stride + x] = (v + (f === 1 ? left : 0)) & 0xff;
    }
  }
  return out;
}

/** The size and pixels of a PNG file. */
export function decodePng(file: Uint8Array): { width: number; height: number; rgba: Uint8Array } {
  const b = Buffer.from(file);
  const width = b.readUInt32BE(16);
  const height = b.readUInt32BE(20);
  const data: Buffer[] = [];
  for (let at = 8; at < b.length;) {
    const length = b.readUInt32BE(at);
    if (b.toString('latin1', at + 4, at + 8) === 'IDAT') data.push(b.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  return { width, height, rgba: unfilter(new Uint8Array(inflateSync(Buffer.concat(data))), width, height) };
}
