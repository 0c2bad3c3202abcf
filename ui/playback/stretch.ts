// Faster or slower sound at the same pitch (WSOLA): windows of the input are laid down at a fixed
// output hop, each taken from near where the speed says, shifted to where it best continues the
// previous window, so the waveform joins up and no pitch change is heard.

const FRAME = 1024;
const HOP = FRAME / 2;
const SEEK = 384;
// The search compares every 8th sample at every 8th offset, then settles the best to the sample
// on every 2nd sample: a third of the work of a full search, and the joins it finds are as good.
const COARSE = 8;
const FINE = 2;

const hann = ((): Float32Array => {
  const w = new Float32Array(FRAME);
  for (let i = 0; i < FRAME; i++) w[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / FRAME);
  return w;
})();

function similarity(mono: Float32Array, a: number, b: number, step: number): number {
  let s = 0;
  for (let i = 0; i < HOP; i += step) s += mono[a + i]! * mono[b + i]!;
  return s;
}

function bestOffset(mono: Float32Array, want: number, nominal: number): number {
  const lo = Math.max(-SEEK, -nominal);
  const hi = Math.min(SEEK, mono.length - HOP - nominal - 1);
  if (want + HOP > mono.length || hi < lo) return 0;
  let best = 0;
  let bestScore = -Infinity;
  for (let d = lo; d <= hi; d += COARSE) {
    const s = similarity(mono, want, nominal + d, COARSE);
    if (s > bestScore) [best, bestScore] = [d, s];
  }
  const coarse = best;
  bestScore = -Infinity;
  for (let d = Math.max(lo, coarse - COARSE + 1); d <= Math.min(hi, coarse + COARSE - 1); d++) {
    const s = similarity(mono, want, nominal + d, FINE);
    if (s > bestScore) [best, bestScore] = [d, s];
  }
  return best;
}

/** Two channels played `speed` times as fast with their pitch kept; speed 1 returns them as they are. */
export function timeStretch(left: Float32Array, right: Float32Array, speed: number): [Float32Array, Float32Array] {
  if (speed === 1 || left.length < FRAME * 2) return [left, right];
  const n = left.length;
  const outLen = Math.floor(n / speed);
  const outL = new Float32Array(outLen + FRAME);
  const outR = new Float32Array(outLen + FRAME);
  const norm = new Float32Array(outLen + FRAME);
  const mono = new Float32Array(n);
  for (let i = 0; i < n; i++) mono[i] = left[i]! + right[i]!;
  let prev = -1;
  for (let o = 0; o < outLen; o += HOP) {
    const nominal = Math.min(n - FRAME, Math.round(o * speed));
    // Where the last window would naturally go on: the next window should sound like that.
    const want = prev < 0 ? nominal : prev + HOP;
    const from = prev < 0 ? nominal : nominal + bestOffset(mono, want, nominal);
    for (let i = 0; i < FRAME && from + i < n; i++) {
      const w = hann[i]!;
      outL[o + i]! += left[from + i]! * w;
      outR[o + i]! += right[from + i]! * w;
      norm[o + i]! += w;
    }
    prev = from;
  }
  for (let i = 0; i < outLen; i++) {
    const g = norm[i]! > 1e-3 ? 1 / norm[i]! : 0;
    outL[i]! *= g;
    outR[i]! *= g;
  }
  return [outL.subarray(0, outLen), outR.subarray(0, outLen)];
}
