import { describe, expect, it } from 'vitest';
import { mkAudio, mkClip, mkDraft, mkMaterial } from './testing/drafts';
import { clipAt, cueIndexAt, cueUpperBound, draftDuration, isTrackSilenced, usedSize } from './timeline';
import type { Cue } from './types';

const cue = (start: number, end: number): Cue => ({ id: `${start}`, start, end, text: '' });

describe('draftDuration', () => {
  it('is 0 for an empty draft and the last cue end when only cues exist', () => {
    expect(draftDuration(mkDraft())).toBe(0);
    expect(draftDuration(mkDraft({ cues: [cue(1, 3), cue(10, 12.5)] }))).toBe(12.5);
  });

  it('takes the latest end over every track, hidden or muted', () => {
    const d = mkDraft({
      visual: [mkClip('v', 'm', 0, 5)],
      audio: [mkAudio('a', 'm', 2, 8)],
      texts: [{ id: 't', text: 'x', start: 4, duration: 2.25, style: mkDraft().subtitleStyle }],
      cues: [cue(0, 9)],
      trackHide: { text: true, cue: true, visual: true },
      trackMute: { visual: true, audio: true },
    });
    expect(draftDuration(d)).toBe(10);
  });
});

describe('usedSize', () => {
  it('counts a material once however many clips use it, and ignores unused ones', () => {
    const d = mkDraft({
      materials: [
        mkMaterial('m1', 1000),
        mkMaterial('m2', 20, 'audio'),
        mkMaterial('idle', 7),
        mkMaterial('s', 5, 'srt'),
      ],
      visual: [mkClip('v1', 'm1', 0, 1), mkClip('v2', 'm1', 1, 1)],
      audio: [mkAudio('a1', 'm1', 0, 1), mkAudio('a2', 'm2', 1, 1), mkAudio('a3', 'gone', 2, 1)],
    });
    expect(usedSize(d)).toBe(1020);
  });
});

describe('isTrackSilenced', () => {
  it.each([
    [{}, {}, false, false],
    [{ audio: true }, {}, false, true],
    [{}, { audio: true }, true, false],
    [{ audio: true }, { audio: true }, true, true],
    [{}, { audio: true, visual: true }, false, false],
  ])('mute %j solo %j → visual %s, audio %s', (mute, solo, visual, audio) => {
    const d = mkDraft({
      trackMute: { visual: false, audio: false, ...mute },
      trackSolo: { visual: false, audio: false, ...solo },
    });
    expect(isTrackSilenced(d, 'visual')).toBe(visual);
    expect(isTrackSilenced(d, 'audio')).toBe(audio);
  });
});

describe('cue searches', () => {
  const cues = [cue(1, 2), cue(2, 3), cue(5, 6)];

  it.each([
    [0.5, -1, 0],
    [1, 0, 1],
    [1.999, 0, 1],
    [2, 1, 2],
    [3, -1, 2],
    [4, -1, 2],
    [5.5, 2, 3],
    [6, -1, 3],
    [99, -1, 3],
  ])('at %s: index %s, upper bound %s', (t, index, bound) => {
    expect(cueIndexAt(cues, t)).toBe(index);
    expect(cueUpperBound(cues, t)).toBe(bound);
  });

  it('finds nothing in no cues', () => {
    expect(cueIndexAt([], 1)).toBe(-1);
    expect(cueUpperBound([], 1)).toBe(0);
  });
});

describe('clipAt', () => {
  it('returns the first covering clip in array order, the end exclusive', () => {
    const a = mkClip('a', 'm', 0, 2);
    const b = mkClip('b', 'm', 1, 3);
    expect(clipAt([a, b], 1.5)).toBe(a);
    expect(clipAt([a, b], 2)).toBe(b);
    expect(clipAt([a, b], 4)).toBeNull();
  });
});
