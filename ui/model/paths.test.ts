import { afterEach, describe, expect, it } from 'vitest';
import { baseName, fileExt, joinPath, rebaseDraftPaths } from './paths';
import { setPlatformClass, type PlatformClass } from './platform';
import { mkDraft, mkMaterial } from './testing/drafts';

afterEach(() => setPlatformClass('linux'));

describe('joinPath', () => {
  it.each<[PlatformClass, string[], string]>([
    ['linux', ['/home/u/drafts/', 'abc', 'draft.json'], '/home/u/drafts/abc/draft.json'],
    ['linux', ['/', 'tmp'], '/tmp'],
    ['mac', ['/a\\', 'b'], '/a/b'],
    ['win', ['C:\\x\\drafts\\\\', 'abc'], 'C:\\x\\drafts\\abc'],
    ['win', ['C:/x/', 'a', 'b'], 'C:/x\\a\\b'],
  ])('on %s joins %j as %s', (cls, parts, want) => {
    setPlatformClass(cls);
    expect(joinPath(parts[0]!, ...parts.slice(1))).toBe(want);
  });
});

describe('baseName and fileExt', () => {
  it.each([
    ['/a/b/Song.MP3', 'Song.MP3', 'mp3'],
    ['C:\\v\\clip.final.MoV', 'clip.final.MoV', 'mov'],
    ['mixed/dir\\name.srt', 'name.srt', 'srt'],
    ['/dir.with.dots/README', 'README', ''],
    ['plain', 'plain', ''],
  ])('%s → %s, %s', (path, base, ext) => {
    expect(baseName(path)).toBe(base);
    expect(fileExt(path)).toBe(ext);
  });
});

describe('rebaseDraftPaths', () => {
  const old = 'D:\\x\\drafts\\abc\\media\\f.mp3';

  it.each<[PlatformClass, string, string, string]>([
    ['win', old, 'E:\\y\\drafts\\abc', 'E:\\y\\drafts\\abc\\media\\f.mp3'],
    ['win', old, 'E:\\y\\drafts\\abd', old],
    ['win', old, 'E:\\y\\drafts\\abc\\', 'E:\\y\\drafts\\abc\\media\\f.mp3'],
    ['linux', '/old/home/.local/share/drafts/abc/media/f.mp3', '/home/u/drafts/abc', '/home/u/drafts/abc/media/f.mp3'],
    ['linux', 'D:\\x\\drafts\\abc\\media\\f.mp3', '/home/u/drafts/abc', '/home/u/drafts/abc/media/f.mp3'],
    ['linux', '/x/drafts/abc', '/home/u/drafts/abc', '/x/drafts/abc'],
    ['linux', '/music/abc/f.mp3', '/home/u/drafts/abc', '/music/abc/f.mp3'],
    ['linux', '', '/home/u/drafts/abc', ''],
  ])('on %s moves %s into %s as %s', (cls, path, dir, want) => {
    setPlatformClass(cls);
    const draft = mkDraft({ materials: [mkMaterial('m', 1, 'audio', path)] });
    expect(rebaseDraftPaths(draft, dir).materials[0]!.path).toBe(want);
  });

  it('moves an image cover but leaves a frame cover alone', () => {
    setPlatformClass('linux');
    const image = mkDraft({ cover: { source: 'image', path: '/a/drafts/d1/cover.jpg' } });
    expect(rebaseDraftPaths(image, '/b/drafts/d1').cover).toEqual({ source: 'image', path: '/b/drafts/d1/cover.jpg' });
    const frame = mkDraft({ cover: { source: 'frame', time: 3 } });
    expect(rebaseDraftPaths(frame, '/b/drafts/d1').cover).toEqual({ source: 'frame', time: 3 });
  });
});
