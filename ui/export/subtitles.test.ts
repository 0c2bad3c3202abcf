import { describe, expect, it } from 'vitest';
import { formatCueText, formatSrt, srtTime } from './subtitles';

const cue = (start: number, end: number, text: string) => ({ id: text, start, end, text });

describe('formatSrt', () => {
  it('writes numbered blocks separated by one empty line, rounding to the millisecond', () => {
    expect(formatSrt([cue(1.0, 2.5, '一'), cue(3.0005, 4, '二')])).toBe(
      '1\n00:00:01,000 --> 00:00:02,500\n一\n\n2\n00:00:03,001 --> 00:00:04,000\n二\n',
    );
  });

  it('keeps empty and blank cues, and gives nothing for no cues', () => {
    expect(formatSrt([cue(0, 1, ''), cue(1, 2, ' ')])).toBe(
      '1\n00:00:00,000 --> 00:00:01,000\n\n\n2\n00:00:01,000 --> 00:00:02,000\n \n',
    );
    expect(formatSrt([])).toBe('');
  });

  it.each([
    [3725.25, '01:02:05,250'],
    [360000, '100:00:00,000'],
    [59.9996, '00:01:00,000'],
    [1.001, '00:00:01,001'],
  ])('writes %s s as %s', (t, text) => {
    expect(srtTime(t)).toBe(text);
  });
});

describe('formatCueText', () => {
  it('writes one line per cue, empty texts as empty lines', () => {
    expect(formatCueText([cue(0, 1, 'a'), cue(1, 2, ''), cue(2, 3, 'b')])).toBe('a\n\nb\n');
    expect(formatCueText([])).toBe('');
  });
});
