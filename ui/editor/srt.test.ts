import { afterEach, describe, expect, it } from 'vitest';
import { setInvoke } from '../host';
import { draftJson } from '../model';
import { formatSrt } from '../export/subtitles';
import { decodeSubtitleBytes, importSrtFile, parseSrt, repairCues, replaceCuesQuestion } from './srt';
import { mkCue, mkStore } from './testing/store';

const cue = (start: number, end: number, text: string) => ({ start, end, text });

describe('parseSrt on real-world shapes', () => {
  const cases: [string, string, ReturnType<typeof cue>[]][] = [
    [
      'plain',
      '1\n00:00:01,000 --> 00:00:02,500\n一\n\n2\n00:00:03,000 --> 00:00:04,000\n二\n',
      [cue(1, 2.5, '一'), cue(3, 4, '二')],
    ],
    [
      'BOM, CR LF, two-line text, "." and "," fractions',
      '\uFEFF1\r\n00:00:01.5 --> 00:00:02,250\r\nfirst line\r\nsecond line\r\n\r\n',
      [cue(1.5, 2.25, 'first line second line')],
    ],
    [
      'lone CR line ends',
      '1\r00:00:01,000 --> 00:00:02,000\rmac\r\r2\r00:00:03,000 --> 00:00:04,000\rold\r',
      [cue(1, 2, 'mac'), cue(3, 4, 'old')],
    ],
    [
      'missing numbers',
      '00:00:01,000 --> 00:00:02,000\na\n\n00:00:03,000 --> 00:00:04,000\nb',
      [cue(1, 2, 'a'), cue(3, 4, 'b')],
    ],
    [
      'blank lines of spaces inside a block',
      '1\n00:00:01,000 --> 00:00:02,000\n   \nkept\n \t \nalso\n\n\n\n',
      [cue(1, 2, 'kept also')],
    ],
    ['one-digit and three-digit fields', '1\n0:0:1,5 --> 100:00:02,050\nx', [cue(1.5, 360002.05, 'x')]],
    ['a second arrow and position tags', '1\n00:00:01,000 --> 00:00:02,000 --> junk X1:10 Y1:20\nx', [cue(1, 2, 'x')]],
    ['times anywhere in the part', '1\n[00:00:01,000] --> {00:00:02,000}\nx', [cue(1, 2, 'x')]],
    [
      'blocks without timing or text are skipped',
      'title only\n\n1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nx',
      [cue(3, 4, 'x')],
    ],
    [
      'lines joined by single spaces, then trimmed',
      '1\n00:00:01,000 --> 00:00:02,000\n  a  \n b ',
      [cue(1, 2, 'a    b')],
    ],
    [
      'out of order, sorted stably',
      '00:00:05,000 --> 00:00:06,000\nlate\n\n00:00:01,000 --> 00:00:02,000\nearly\n\n00:00:01,000 --> 00:00:03,000\ntie',
      [cue(1, 2, 'early'), cue(1, 3, 'tie'), cue(5, 6, 'late')],
    ],
    ['empty text', '', []],
  ];
  it.each(cases)('%s', (_n, text, want) => {
    const got = parseSrt(text);
    expect(got.map((c) => c.text)).toEqual(want.map((c) => c.text));
    got.forEach((c, i) => {
      expect(c.start).toBeCloseTo(want[i]!.start, 9);
      expect(c.end).toBeCloseTo(want[i]!.end, 9);
    });
  });

  it('fails the whole parse on an unreadable time, quoting the part as it was', () => {
    const text = '1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:03 --> 00:00:04,000\nbad';
    expect(() => parseSrt(text)).toThrow('时间格式不对: 00:00:03 ');
    expect(() => parseSrt('1\n1 --> 2\nx')).toThrow(/^时间格式不对: 1 $/);
  });

  it('reads a timing after a megabyte of digits in one pass, and quotes only its beginning', () => {
    const digits = '9'.repeat(1 << 20);
    expect(parseSrt(`1\n${digits}x00:00:01,000 --> 00:00:02,000\nok`)).toEqual([cue(1, 2, 'ok')]);
    expect(() => parseSrt(`1\n${digits} --> 00:00:02,000\nx`)).toThrow(new RegExp(`^时间格式不对: 9{100}…$`));
    // Hours too large to be a number are no time either.
    expect(() => parseSrt(`1\n${digits}:00:01,000 --> 00:00:02,000\nx`)).toThrow(/^时间格式不对: 9{100}…$/);
  });

  it('round-trips formatSrt, empty-text cues aside', () => {
    const cues = [mkCue('a', 0, 1.234, '第一句'), mkCue('b', 61.5, 3725.25, 'hello world'), mkCue('c', 3726, 3727, '')];
    expect(parseSrt(formatSrt(cues))).toEqual([cue(0, 1.234, '第一句'), cue(61.5, 3725.25, 'hello world')]);
  });
});

const ascii = (s: string) => Array.from(s, (ch) => ch.charCodeAt(0));
const utf16 = (s: string, littleEndian: boolean) => {
  const out = littleEndian ? [0xff, 0xfe] : [0xfe, 0xff];
  for (let i = 0; i < s.length; i++) {
    const u = s.charCodeAt(i);
    out.push(...(littleEndian ? [u & 0xff, u >> 8] : [u >> 8, u & 0xff]));
  }
  return new Uint8Array(out);
};
const timing = '1\r\n00:00:01,000 --> 00:00:02,000\r\n';

describe('decoding subtitle files', () => {
  it.each([
    // "你好，字幕" in GBK
    ['GBK', new Uint8Array([...ascii(timing), 0xc4, 0xe3, 0xba, 0xc3, 0xa3, 0xac, 0xd7, 0xd6, 0xc4, 0xbb, 0x0d, 0x0a])],
    ['UTF-16 LE with BOM', utf16(timing + '你好，字幕\r\n', true)],
    ['UTF-16 BE with BOM', utf16(timing + '你好，字幕\r\n', false)],
    ['UTF-8 with BOM', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(timing + '你好，字幕')])],
  ])('%s imports with the right text', (_n, bytes) => {
    expect(parseSrt(decodeSubtitleBytes(bytes))).toEqual([cue(1, 2, '你好，字幕')]);
  });

  it('takes GB18030 four-byte sequences too', () => {
    // The first four-byte codes: U+0080 and U+10000
    expect(decodeSubtitleBytes(new Uint8Array([0x81, 0x30, 0x81, 0x30, 0x90, 0x30, 0x81, 0x30]))).toBe(
      '\u0080\u{10000}',
    );
  });
});

describe('importing', () => {
  afterEach(() => setInvoke(null));

  function fakeHost(files: Record<string, Uint8Array>) {
    setInvoke(<T>(name: string, args?: object): Promise<T> => {
      const path = (args as { path: string }).path;
      const bytes = files[path];
      if (name === 'file_info') return Promise.resolve({ exists: !!bytes, size: bytes?.length ?? 0, mtime_ms: 0 } as T);
      if (name === 'read_file') {
        return bytes ? Promise.resolve(bytes.slice().buffer as T) : Promise.reject(new Error(`${path}: No such file`));
      }
      return Promise.reject(new Error(name));
    });
  }

  const overlapping = new TextEncoder().encode(
    '1\n00:00:01,000 --> 00:00:05,000\na\n\n2\n00:00:03,000 --> 00:00:03,000\nzero\n\n3\n00:00:04,000 --> 00:00:06,000\nb\n',
  );

  it('replaces the cues in one undoable step, repaired, and counts the cues the file held', async () => {
    const { store } = mkStore({ cues: [mkCue('old', 0, 1, 'old')] });
    fakeHost({ '/subs/ep1.srt': overlapping });
    expect(await importSrtFile(store, '/subs/ep1.srt')).toBe(3);
    expect(store.draft.cues.map((c) => [c.start, c.end, c.text])).toEqual([
      [1, 3, 'a'],
      [4, 6, 'b'],
    ]);
    expect(new Set(store.draft.cues.map((c) => c.id)).size).toBe(2);
    expect(store.draft.materials).toEqual([
      {
        id: expect.any(String),
        kind: 'srt',
        name: 'ep1.srt',
        path: '/subs/ep1.srt',
        size: overlapping.length,
        duration: 0,
      },
    ]);
    await importSrtFile(store, '/subs/ep1.srt');
    expect(store.draft.materials).toHaveLength(1);
    store.undo();
    store.undo();
    expect(store.draft.cues.map((c) => c.id)).toEqual(['old']);
  });

  it('leaves the draft unchanged when the file does not parse or cannot be read', async () => {
    const { store } = mkStore({ cues: [mkCue('old', 0, 1, 'old')] });
    const before = draftJson(store.draft);
    const junk = Uint8Array.from({ length: 1 << 16 }, (_, i) => ((i * 2654435761) >>> 24) | (i % 7 === 0 ? 0x80 : 0));
    fakeHost({
      '/bad.srt': new TextEncoder().encode('1\nsoon --> later\nx'),
      '/junk.srt': junk,
      '/one-line.srt': new TextEncoder().encode('字'.repeat(1 << 20)),
    });
    await expect(importSrtFile(store, '/bad.srt')).rejects.toThrow('时间格式不对: soon ');
    await expect(importSrtFile(store, '/junk.srt')).rejects.toThrow('「junk.srt」里没有读到字幕');
    await expect(importSrtFile(store, '/one-line.srt')).rejects.toThrow('「one-line.srt」里没有读到字幕');
    await expect(importSrtFile(store, '/gone.srt')).rejects.toThrow('/gone.srt: No such file');
    expect(draftJson(store.draft)).toBe(before);
    expect(store.canUndo()).toBe(false);
  });

  it('repairs by cutting at the next start and dropping what has no length', () => {
    expect(repairCues([cue(5, 9, 'c'), cue(0, 2, 'a'), cue(1, 4, 'b'), cue(4, 4, 'z')])).toEqual([
      cue(0, 1, 'a'),
      cue(1, 4, 'b'),
      cue(5, 9, 'c'),
    ]);
  });

  it('asks before replacing, naming the file', () => {
    expect(replaceCuesQuestion(12, '/a/b/第一集.srt')).toBe(
      '现在已经有 12 条字幕，用「第一集.srt」替换掉吗？（可以撤销）',
    );
  });
});
