import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { parseSrt } from './srt';
import { chooseEncoding, decodeSubtitle } from './subtitle-encoding';

// Subtitle files as people receive them, made from UTF-8 text by iconv at test time.
function srt(lines: string[]): string {
  return lines.map((text, i) => `${i + 1}\r\n00:00:0${i},000 --> 00:00:0${i},900\r\n${text}\r\n`).join('\r\n');
}

function encode(text: string, encoding: string): Uint8Array {
  return new Uint8Array(execFileSync('iconv', ['-f', 'UTF-8', '-t', encoding], { input: text, maxBuffer: 64 << 20 }));
}

const SIMPLIFIED = srt(['我们今天要说的是这个问题。', '你好，欢迎回来！', '他说：“没有关系”', '大家一起看看吧']);
const TRADITIONAL = srt(['我們今天要說的是這個問題。', '你好，歡迎回來！', '他說：「沒有關係」', '大家一起看看吧']);
const FRENCH = srt([
  'ÉVÉNEMENTS DE LA SEMAINE',
  'Le câble est coupé à côté.',
  'Où est la gare ? Voilà.',
  '« Ça va très bien », dit-il.',
]);
// Node reads windows-1252's 0x80–0x9F (– “ ” …) as Latin-1 controls, browsers do not: the texts
// keep to Latin-1 so the test reads the same everywhere.
const GERMAN = srt(['Größe und Übermaß', 'Schön, dass Sie hier sind, wirklich.']);
const SHORT_SIMPLIFIED = srt(['对']);

describe('choosing a subtitle file encoding', () => {
  const cases: [string, string, string, string][] = [
    // name, text, iconv encoding, expected choice
    ['UTF-8 Chinese', SIMPLIFIED, 'UTF-8', 'utf-8'],
    ['UTF-16 LE with its mark', SIMPLIFIED, 'UTF-16', 'utf-16le'],
    ['UTF-16 BE with its mark', `\uFEFF${TRADITIONAL}`, 'UTF-16BE', 'utf-16be'],
    ['simplified Chinese as GB18030', SIMPLIFIED, 'GB18030', 'gb18030'],
    ['simplified Chinese as GBK', SIMPLIFIED, 'GBK', 'gb18030'],
    ['a one-character GB18030 file', SHORT_SIMPLIFIED, 'GB18030', 'gb18030'],
    ['traditional Chinese as Big5', TRADITIONAL, 'BIG5', 'big5'],
    ['French as Windows-1252', FRENCH, 'WINDOWS-1252', 'windows-1252'],
    ['German as Windows-1252', GERMAN, 'WINDOWS-1252', 'windows-1252'],
  ];
  it.each(cases)('%s', (_n, text, iconvName, want) => {
    const bytes = encode(text, iconvName);
    expect(chooseEncoding(bytes)).toBe(want);
    const expected = parseSrt(text).map((c) => c.text);
    expect(parseSrt(decodeSubtitle(bytes)).map((c) => c.text)).toEqual(expected);
  });

  it('judges a large file by slices spread through it, the accents only near its end', () => {
    const ascii = srt(Array.from({ length: 9 }, () => 'plain words only')).repeat(6000);
    const bytes = encode(ascii + FRENCH, 'WINDOWS-1252');
    expect(bytes.length).toBeGreaterThan(8 * 64 * 1024);
    expect(chooseEncoding(bytes)).toBe('windows-1252');
    expect(decodeSubtitle(bytes).endsWith('« Ça va très bien », dit-il.\r\n')).toBe(true);
  });

  it('reads binary junk as some text without throwing', () => {
    const junk = Uint8Array.from({ length: 4096 }, (_, i) => (i * 2654435761) >>> 24);
    expect(typeof decodeSubtitle(junk)).toBe('string');
  });
});
