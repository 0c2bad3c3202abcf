import { describe, expect, it } from 'vitest';
import type { Cue } from '../model';
import { mkAudio, mkClip, mkDraft, mkMaterial } from '../model/testing/drafts';
import {
  audioSignature,
  decodeSpan,
  engineNow,
  placeSegment,
  preloadChunk,
  soundSources,
  stepCueTarget,
  untilStop,
  windowChunks,
  type SoundSource,
} from './schedule';

const src = (start: number, inPoint: number, duration: number, gain = 1): SoundSource => ({
  clipId: 'c',
  path: '/a.wav',
  start,
  in: inPoint,
  duration,
  gain,
});

describe('sound sources and their signature', () => {
  const withSound = { ...mkMaterial('v', 1, 'video', '/v.mp4'), hasAudio: true };
  const mute = { ...mkMaterial('m', 1, 'video', '/m.mp4'), hasAudio: false };
  const wav = mkMaterial('a', 1, 'audio', '/a.wav');

  it('lists audio clips first, then visual clips with sound; missing materials make none', () => {
    const draft = mkDraft({
      materials: [withSound, mute, wav],
      visual: [mkClip('v1', 'v', 0, 5), mkClip('v2', 'm', 5, 5)],
      audio: [mkAudio('a1', 'a', 0, 8), mkAudio('a2', 'gone', 8, 2)],
    });
    expect(soundSources(draft).map((s) => [s.clipId, s.path])).toEqual([
      ['a1', '/a.wav'],
      ['v1', '/v.mp4'],
    ]);
  });

  it.each([
    ['plain', {}, [0.5, 1]],
    ['audio track muted', { trackMute: { audio: true, visual: false } }, [0, 1]],
    ['visual track soloed', { trackSolo: { audio: false, visual: true } }, [0, 1]],
    ['both soloed', { trackSolo: { audio: true, visual: true } }, [0.5, 1]],
  ])('gives silenced tracks gain 0 (%s)', (_name, parts, gains) => {
    const draft = mkDraft({
      materials: [withSound, wav],
      visual: [mkClip('v1', 'v', 0, 5)],
      audio: [{ ...mkAudio('a1', 'a', 0, 8), volume: 0.5 }],
      ...parts,
    });
    expect(soundSources(draft).map((s) => s.gain)).toEqual(gains);
  });

  it('gives a muted clip gain 0', () => {
    const draft = mkDraft({ materials: [wav], audio: [{ ...mkAudio('a1', 'a', 0, 8), muted: true }] });
    expect(soundSources(draft)[0]!.gain).toBe(0);
  });

  it('changes with a move or a trim but not with a volume change', () => {
    const a = [src(1, 2, 3)];
    expect(audioSignature(a)).toBe('c:/a.wav:1:2:3');
    expect(audioSignature([{ ...a[0]!, gain: 0.2 }])).toBe(audioSignature(a));
    expect(audioSignature([{ ...a[0]!, start: 1.5 }])).not.toBe(audioSignature(a));
    expect(audioSignature([...a, { ...a[0]!, clipId: 'd' }])).toBe('c:/a.wav:1:2:3|d:/a.wav:1:2:3');
  });
});

describe('chunks', () => {
  it.each([
    [0, { start: 0, duration: 10, lead: 0 }],
    [1, { start: 9.5, duration: 10.5, lead: 0.5 }],
    [61, { start: 609.5, duration: 10.5, lead: 0.5 }],
  ])('decodes chunk %d from half a second early', (k, want) => {
    expect(decodeSpan(k)).toEqual(want);
  });

  it.each([
    // source, playhead, chunk to preload
    [src(0, 0, 100), 0, 0],
    [src(0, 25, 100), 12, 3],
    [src(5, 0, 10), 4.6, 0], // sounds within half a second
    [src(5, 0, 10), 4.4, null],
    [src(5, 0, 10), 15, null], // over
    [src(0, 0, 100, 0), 1, null], // silent
  ])('preloads the chunk under the playhead: %o at %d', (s, t, want) => {
    expect(preloadChunk(s, t)).toBe(want);
  });

  it.each([
    // a source from 0, in 0, 100 s: the window [8, 12] spans chunks 0 and 1, prefetches 2
    [
      'across a chunk border',
      src(0, 0, 100),
      8,
      [
        [0, 0, 10],
        [1, 10, 20],
      ],
      2,
    ],
    // a clip using media 25…31 placed at 100: its window is [100, 104] → media 25…29
    ['inside one chunk, trimmed to the clip', src(100, 25, 6), 100, [[2, 25, 30]], 3],
    // the window ends at the clip's end: media 28…31 → chunks 2 and 3 (segment 30…31)
    [
      'cut at the clip end',
      src(100, 25, 6),
      103,
      [
        [2, 25, 30],
        [3, 30, 31],
      ],
      null,
    ],
    ['a window exactly on a chunk end', src(0, 0, 100), 6, [[0, 0, 10]], 2],
  ])('finds the chunks of a window %s', (_name, s, now, needs, prefetch) => {
    const w = windowChunks(s, now)!;
    expect(w.needs.map((n) => [n.k, n.r, n.i])).toEqual(needs);
    expect(w.prefetch).toBe(prefetch);
  });

  it('has nothing to do before a clip is due or after it ended', () => {
    expect(windowChunks(src(10, 0, 5), 5)).toBeNull();
    expect(windowChunks(src(10, 0, 5), 15)).toBeNull();
    expect(windowChunks(src(10, 0, 0), 10)).toBeNull();
  });
});

describe('placing a piece on the output clock', () => {
  const anchor = { baseT: 12, baseCtx: 100, speed: 1 };

  it.each([
    // name, source, k, [r, i], lead, clock → [when, offset, length, late] or null
    ['a chunk that starts later', src(0, 0, 100), 2, [20, 30], 0.5, 100, [108, 0.5, 10, false]],
    ['the chunk under the start: its front is cut', src(0, 0, 100), 1, [10, 20], 0.5, 100, [100, 2.5, 8, false]],
    ['late by 10 ms: trimmed, not counted', src(0, 0, 100), 2, [20, 30], 0.5, 108.01, [108.01, 0.51, 9.99, false]],
    ['late by 30 ms: trimmed and counted', src(0, 0, 100), 2, [20, 30], 0.5, 108.03, [108.03, 0.53, 9.97, true]],
    ['entirely past', src(0, 0, 100), 2, [20, 30], 0.5, 118, null],
    ['an empty segment', src(0, 0, 100), 2, [20, 20], 0.5, 100, null],
  ])('%s', (_name, s, k, [r, i], lead, clock, want) => {
    const p = placeSegment(anchor, s, k, r!, i!, lead, clock);
    if (want === null) expect(p).toBeNull();
    else {
      const [when, offset, length, late] = want as [number, number, number, boolean];
      expect(p!.when).toBeCloseTo(when, 9);
      expect(p!.offset).toBeCloseTo(offset, 9);
      expect(p!.length).toBeCloseTo(length, 9);
      expect(p!.late).toBe(late);
    }
  });

  it('plays a clip placed later on the timeline from its in-point', () => {
    // clip at 30 s using media from 7 s: media 7 sounds at timeline 30 = output 118
    const p = placeSegment(anchor, src(30, 7, 20), 0, 7, 10, 0.0, 100)!;
    expect([p.when, p.offset, p.length]).toEqual([118, 7, 3]);
  });

  it('runs the buffer faster on the clock at a higher speed, overlapping neighbours for a cross-fade', () => {
    const fast = { ...anchor, speed: 2 };
    // joined on both sides: 10 ms earlier, 20 ms longer
    const p = placeSegment(fast, src(0, 0, 100), 2, 20, 30, 0.25, 100)!;
    expect([p.when, p.offset, p.length].map((v) => +v.toFixed(9))).toEqual([103.99, 0.24, 5.02]);
    // a clip's own edges are not joins: nothing added there
    const edge = placeSegment(fast, src(20, 20, 5), 2, 20, 25, 0.25, 100)!;
    expect([edge.when, edge.offset, edge.length].map((v) => +v.toFixed(9))).toEqual([104, 0.25, 2.5]);
    expect(engineNow(fast, 12, 103)).toBe(18);
  });

  it.each([
    // speed, stop time: the last piece ends on the clock exactly where the stop falls
    [1, 21.5],
    [1.5, 21.5],
    [1, 20], // on a chunk boundary
  ])('a replay at %s× stopping at %s s ends its sound there, not at the next frame', (speed, stopAt) => {
    const a = { baseT: 19, baseCtx: 100, speed };
    const [cut] = untilStop([src(0, 0, 100), src(30, 0, 5)], stopAt);
    const w = windowChunks(cut!, 19)!;
    const last = w.needs[w.needs.length - 1]!;
    const p = placeSegment(a, cut!, last.k, last.r, last.i, 0.5, 100)!;
    expect(p.when + p.length).toBeCloseTo(100 + (stopAt - 19) / speed, 9);
    expect(w.prefetch).toBeNull();
    expect(untilStop([src(30, 0, 5)], stopAt)[0]!.duration).toBe(0);
    expect(untilStop([src(0, 0, 100)], Infinity)[0]!.duration).toBe(100);
  });

  it('holds the time at the start until the first sound', () => {
    expect(engineNow(null, 7, 500)).toBe(7);
    expect(engineNow(anchor, 12, 99.97)).toBe(12);
    expect(engineNow(anchor, 12, 101.5)).toBe(13.5);
  });
});

describe('stepping through cues', () => {
  const cues: Cue[] = [
    { id: 'a', start: 1, end: 2, text: 'a' },
    { id: 'b', start: 3, end: 4, text: 'b' },
    { id: 'c', start: 4, end: 6, text: 'c' },
  ];
  it.each([
    [1.5, 1, 1],
    [1.5, -1, 0], // stays on the first
    [5, 1, 2], // stays on the last
    [3, -1, 0],
    [2.5, 1, 1], // between cues: the next to start
    [2.5, -1, 0], // … or the one before it
    [0, -1, 0],
    [0, 1, 0],
    [9, 1, 2],
    [9, -1, 2],
    [4, -1, 1], // end is exclusive: at 4 the cue is c
  ] as const)('from %d going %d lands on cue %d', (t, dir, want) => {
    expect(stepCueTarget(cues, t, dir)).toBe(want);
  });

  it('goes nowhere without cues', () => {
    expect(stepCueTarget([], 3, 1)).toBe(-1);
  });
});
