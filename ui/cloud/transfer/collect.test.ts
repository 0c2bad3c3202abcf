import { describe, expect, it } from 'vitest';
import { mkDraft } from '../../model/testing/drafts';
import type { Material } from '../../model';
import { collectFiles, uploadCopy, type CollectIo } from './collect';
import { Md5Cache, SETTLE_MS } from './md5-cache';
import { resolveDraftFiles, resolveName } from './resolve';

const hex = (c: string) => c.repeat(32);

/** A disk of path → content; the MD5 of a file is its content repeated (enough to tell files apart). */
function disk(files: Record<string, string>): CollectIo & { hashed: string[]; looks: string[][] } {
  const hashed: string[] = [];
  const looks: string[][] = [];
  return {
    hashed,
    looks,
    stats: async (ps) => {
      looks.push(ps);
      return ps.map((p) => ({ exists: p in files, size: files[p]?.length ?? 0, mtime: 1 }));
    },
    md5: async (p) => {
      hashed.push(p);
      return hex(files[p]![0]!);
    },
    step: () => {},
  };
}

const mat = (id: string, kind: Material['kind'], path: string, extra: Partial<Material> = {}): Material => ({
  id,
  kind,
  name: `${id}名`,
  path,
  size: 1,
  duration: 1,
  ...extra,
});

describe('collecting a draft for upload', () => {
  const files = {
    '/m/a.MP3': 'aaaa',
    '/d/waveform/au.bin': 'ww',
    '/d/waveform/im.bin': 'xx',
    '/m/v.mp4': 'vvvvvvvv',
    '/m/p.png': 'pp',
    '/m/s.srt': 'ss',
    '/m/same.png': 'pp',
    '/m/c.jpg': 'cc',
    '/d/cover.png': 'kk',
  };
  const draft = () =>
    mkDraft({
      materials: [
        mat('au', 'audio', '/m/a.MP3', { waveMd5: hex('0') }),
        mat('vi', 'video', '/m/v.mp4'),
        mat('im', 'image', '/m/p.png', { waveMd5: hex('0') }),
        mat('sr', 'srt', '/m/s.srt'),
        mat('im2', 'image', '/m/same.png'),
      ],
      cover: { source: 'image', path: '/m/c.jpg' },
    });

  it('hashes every material, sends no video, stores one entry per name, and strips paths from the copy', async () => {
    const d = draft();
    const io = disk(files);
    const { files: out, coverPng } = await collectFiles(d, '/d', io);
    expect([...out.keys()]).toEqual([
      `${hex('a')}.mp3`,
      `${hex('w')}.wave`,
      `${hex('p')}.png`,
      `${hex('s')}.srt`,
      `${hex('c')}.jpg`,
      `${hex('k')}.png`,
    ]);
    expect(out.get(`${hex('w')}.wave`)).toMatchObject({ label: 'au名 的波形', path: '/d/waveform/au.bin', size: 2 });
    expect(out.get(`${hex('k')}.png`)?.label).toBe('封面');
    expect(io.hashed).toContain('/m/v.mp4');
    // The disk is looked at once for the whole draft, not once a file.
    expect(io.looks).toHaveLength(1);
    expect(io.looks[0]).toEqual(expect.arrayContaining(['/m/a.MP3', '/d/waveform/au.bin', '/m/c.jpg', '/d/cover.png']));
    const byId = Object.fromEntries(d.materials.map((m) => [m.id, m]));
    expect(byId.vi!.md5).toBe(hex('v'));
    expect(byId.au).toMatchObject({ md5: hex('a'), waveMd5: hex('w') });
    // A waveform MD5 left over on a picture is not a file of the work.
    expect(byId.im!.waveMd5).toBeUndefined();
    expect(d.cover).toMatchObject({ source: 'image', path: '/m/c.jpg', md5: hex('c') });

    const copy = uploadCopy(d, coverPng);
    expect(copy.materials.map((m) => m.path)).toEqual(['', '', '', '', '']);
    expect(copy.cover).toMatchObject({ path: '', md5: hex('c') });
    expect(copy.coverPng).toBe(hex('k'));
    expect(copy.materials[1]!.md5).toBe(hex('v'));
    // The local record keeps its real paths.
    expect(d.materials[0]!.path).toBe('/m/a.MP3');
    expect(uploadCopy(d, null).coverPng).toBeUndefined();
  });

  it.each([
    [
      'a vanished audio file',
      mat('x', 'audio', '/m/gone.mp3'),
      '素材文件找不到：x名（在素材区点「关联」选本机文件后再上传）',
    ],
    ['an image without a path', mat('x', 'image', ''), '素材文件找不到：x名（在素材区点「关联」选本机文件后再上传）'],
    ['an extension the cloud refuses', mat('x', 'image', '/m/t.tiff'), '云空间不收 .tiff 文件：x名'],
  ])('refuses %s', async (_what, m, message) => {
    const d = mkDraft({ materials: [m] });
    await expect(collectFiles(d, '/d', disk({ '/m/t.tiff': 't' }))).rejects.toThrow(message);
  });

  it('reports the first material at fault although later ones are already being read', async () => {
    const ms = [mat('ok', 'srt', '/m/s.srt'), mat('bad', 'image', '/m/t.tiff'), mat('gone', 'audio', '/m/gone.mp3')];
    for (let i = 0; i < 8; i++) ms.push(mat(`n${i}`, 'srt', '/m/s.srt'));
    const io = disk({ '/m/s.srt': 's', '/m/t.tiff': 't' });
    await expect(collectFiles(mkDraft({ materials: ms }), '/d', io)).rejects.toThrow('云空间不收 .tiff 文件：bad名');
  });

  it('a vanished video is skipped without an MD5; no cover.png without a cover', async () => {
    const d = mkDraft({ materials: [mat('v', 'video', '/m/gone.mp4')] });
    const { files: out, coverPng } = await collectFiles(d, '/d', disk({ '/d/cover.png': 'k' }));
    expect(out.size).toBe(0);
    expect(coverPng).toBeNull();
    expect(d.materials[0]!.md5).toBeUndefined();
  });
});

describe('resolving cloud file names', () => {
  const m = hex('a');
  it.each([
    ['plain match', [`${m}.mp3`], m, false, `${m}.mp3`],
    ['the first of several', [`${m}.wav`, `${m}.mp3`], m, false, `${m}.wav`],
    ['a waveform is not the material', [`${m}.wave`, `${m}.mp3`], m, false, `${m}.mp3`],
    ['a waveform is wanted', [`${m}.mp3`, `${m}.wave`], m, true, `${m}.wave`],
    ['only a waveform there', [`${m}.wave`], m, false, undefined],
    ['a prefix of another MD5', [`${m}b.mp3`], m, false, undefined],
    ['no dot after the MD5', [`${m}mp3`], m, false, undefined],
    ['a name climbing out of media/', [`${m}./../x`, `${m}.mp3/..`], m, false, undefined],
    ['an MD5 that is not one', [`../.mp3`], '..', false, undefined],
  ])('%s', (_what, names, md5, wave, expected) => {
    expect(resolveName(names, md5, wave)).toBe(expected);
  });

  it('names what each material needs and fails on the first file the cloud lacks', () => {
    const media = [`${hex('a')}.mp3`, `${hex('e')}.wave`, `${hex('d')}.png`].map((name) => ({
      name,
      size: 1,
      url: 'u',
    }));
    const d = mkDraft({
      materials: [
        mat('au', 'audio', '', { md5: hex('a'), waveMd5: hex('e') }),
        mat('vi', 'video', '', { md5: hex('v') }),
      ],
      coverPng: hex('d'),
    });
    const r = resolveDraftFiles(d, media);
    expect([...r.needed.values()]).toEqual(['au名', 'au名 的波形', '封面']);
    expect(r.coverPng).toBe(`${hex('d')}.png`);
    d.materials.push(mat('im', 'image', ''));
    expect(() => resolveDraftFiles(d, media)).toThrow('工程文件里的素材没有 md5：im名');
    d.materials[2]!.md5 = hex('9');
    expect(() => resolveDraftFiles(d, media)).toThrow('云端缺少文件：im名');
    d.materials.pop();
    d.materials[0]!.waveMd5 = hex('8');
    expect(() => resolveDraftFiles(d, media)).toThrow('云端缺少文件：au名 的波形');
  });
});

describe('the MD5 memo', () => {
  function fs() {
    const state = { size: 10, mtime: 1000, exists: true, now: 1000 + SETTLE_MS + 1, content: 'a', hashes: 0 };
    const cache = new Md5Cache({
      stat: async () => ({ exists: state.exists, size: state.size, mtime: state.mtime }),
      hash: async () => {
        state.hashes++;
        return state.content;
      },
      now: () => state.now,
    });
    return { state, cache };
  }

  it('serves an unchanged file from memory and reads it again after any change of size or time', async () => {
    const { state, cache } = fs();
    expect(await cache.md5('/f')).toBe('a');
    expect(await cache.md5('/f')).toBe('a');
    expect(state.hashes).toBe(1);
    Object.assign(state, { content: 'b', mtime: 1001 });
    expect(await cache.md5('/f')).toBe('b');
    Object.assign(state, { content: 'c', size: 11 });
    expect(await cache.md5('/f')).toBe('c');
    expect(state.hashes).toBe(3);
  });

  it("takes the caller's earlier look: a file changed between that look and the read is not remembered", async () => {
    const { state, cache } = fs();
    const look = () => ({ exists: state.exists, size: state.size, mtime: state.mtime });
    const stale = look();
    Object.assign(state, { content: 'b', mtime: 1001, now: state.now + 1 });
    expect(await cache.md5('/f', stale)).toBe('b');
    expect(await cache.md5('/f', look())).toBe('b');
    expect(state.hashes).toBe(2);
    // Read with a look that held: served from memory until a look differs.
    expect(await cache.md5('/f', look())).toBe('b');
    expect(state.hashes).toBe(2);
    expect(await cache.md5('/f', { ...look(), size: 99 })).toBe('b');
    expect(state.hashes).toBe(3);
  });

  it('does not remember a file written just now, whose next write could keep its time', async () => {
    const { state, cache } = fs();
    state.now = state.mtime + 10;
    await cache.md5('/f');
    state.content = 'b';
    expect(await cache.md5('/f')).toBe('b');
  });
});
