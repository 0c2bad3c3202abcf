import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setInvoke } from '../host';
import { mkAudio, mkClip, mkMaterial } from '../model/testing/drafts';
import { mkStore, settle } from '../editor/testing/store';
import {
  checkMissingMaterials,
  chooseAndImport,
  importFiles,
  importMaterials,
  missing,
  probeMaterial,
  relinkMaterial,
  removeMaterial,
} from './ops';
import { FakeHost, audioReport, byName, fakeEnv, imageReport, videoReport } from './testing/host';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
});
afterEach(() => setInvoke(null));

describe('probeMaterial', () => {
  it('names the file that is not supported or not there, and passes the probe failure on as one line', async () => {
    host.add('/m/broken.mp4', { probe: { error: '/m/broken.mp4: Invalid data found when processing input\n' } });
    await expect(probeMaterial('/m/读我.txt')).rejects.toThrow(/^不支持的文件：读我\.txt$/);
    await expect(probeMaterial('/m/gone.mp3')).rejects.toThrow(/^文件不存在：\/m\/gone\.mp3$/);
    await expect(probeMaterial('/m/broken.mp4')).rejects.toThrow(
      /^\/m\/broken\.mp4: Invalid data found when processing input$/,
    );
    expect(host.named('probe').map((c) => c.args.path)).toEqual(['/m/broken.mp4']);
  });

  it('refuses a video whose report has no streams, by its name', async () => {
    host.add('/m/empty.mkv', { size: 10, probe: JSON.stringify({ streams: [], format: {} }) });
    await expect(probeMaterial('/m/empty.mkv')).rejects.toThrow(/^不支持的文件：empty\.mkv$/);
  });
});

describe('importMaterials', () => {
  it('records the new files in one history step, reports the bad ones, and goes on past them', async () => {
    host
      .add('/m/a.mp3', { size: 100, probe: audioReport(60) })
      .add('/m/bad.mp4', { probe: { error: 'moov atom not found' } })
      .add('/m/p.png', { size: 5, probe: imageReport() });
    const { store } = mkStore();
    const { added, errors } = await importMaterials(
      store,
      ['/m/a.mp3', '/m/gone.wav', '/m/bad.mp4', '/m/p.png'],
      () => undefined,
    );
    expect(added.map((m) => m.name)).toEqual(['a.mp3', 'p.png']);
    expect(errors).toEqual(['文件不存在：/m/gone.wav', 'moov atom not found']);
    expect(store.draft.materials.map((m) => m.path)).toEqual(['/m/a.mp3', '/m/p.png']);
    expect(store.undoStack).toHaveLength(1);
    store.undo();
    expect(store.draft.materials).toEqual([]);
  });

  it('gives the same material for a path the draft (or the batch) already has, and records nothing twice', async () => {
    host.add('/m/a.mp3', { size: 100, probe: audioReport(60) });
    const { store } = mkStore();
    const first = await importMaterials(store, ['/m/a.mp3', '/m/a.mp3'], () => undefined);
    const again = await importMaterials(store, ['/m/a.mp3'], () => undefined);
    expect(first.added.map((m) => m.id)).toEqual([first.added[0]!.id, first.added[0]!.id]);
    expect(again.added[0]!.id).toBe(first.added[0]!.id);
    expect(store.draft.materials).toHaveLength(1);
    expect(host.named('probe')).toHaveLength(1);
    expect(store.undoStack).toHaveLength(1);
  });

  it('records nothing when every file fails', async () => {
    const { store } = mkStore();
    const { errors } = await importMaterials(store, ['/m/x.mp3'], () => undefined);
    expect(errors).toHaveLength(1);
    expect(store.undoStack).toHaveLength(0);
  });

  it('starts the waveforms of the new sound-carrying materials together, after recording them, and tells each when written', async () => {
    host
      .add('/m/a.mp3', { probe: audioReport(60) })
      .add('/m/v.mp4', { probe: videoReport(10) })
      .add('/m/mute.mp4', { probe: videoReport(10, 64, 48, false) })
      .add('/m/p.png', { probe: imageReport() });
    const { store } = mkStore();
    const ready: string[] = [];
    const { added } = await importMaterials(store, ['/m/a.mp3', '/m/v.mp4', '/m/mute.mp4', '/m/p.png'], (id) =>
      ready.push(id),
    );
    const [a, v] = added;
    expect(host.waves.map((w) => w.out)).toEqual([
      `/drafts/d/waveform/${a!.id}.bin`,
      `/drafts/d/waveform/${v!.id}.bin`,
    ]);
    expect(host.named('waveform').map((c) => c.args.path)).toEqual(['/m/a.mp3', '/m/v.mp4']);
    host.waves[1]!.finish();
    await settle();
    expect(ready).toEqual([v!.id]);
    host.waves[0]!.finish(false);
    await settle();
    // A failed waveform is still announced: the view retries and finds no file.
    expect(ready).toEqual([v!.id, a!.id]);
  });

  it('drops the batch when another draft was opened while probing', async () => {
    host.add('/m/a.mp3', { probe: audioReport(60) });
    const { store } = mkStore();
    const pending = importMaterials(store, ['/m/a.mp3'], () => undefined);
    store.load({ dir: '/drafts/other', draft: { ...store.draft, id: 'other', materials: [] } });
    const { added } = await pending;
    expect(added).toEqual([]);
    expect(store.draft.materials).toEqual([]);
    expect(host.waves).toEqual([]);
  });
});

describe('importFiles', () => {
  it('places a picture and a sound together: the sound at 0, the picture stretched to its end, the picture as cover', async () => {
    host.add('/m/封面.png', { probe: imageReport() }).add('/m/讲课.mp3', { probe: audioReport(95.5) });
    const { store } = mkStore();
    const env = fakeEnv(store);
    await importFiles(env, ['/m/封面.png', '/m/讲课.mp3']);
    const d = store.draft;
    const audio = byName(d.materials, '讲课.mp3');
    const image = byName(d.materials, '封面.png');
    expect(d.audio.map((c) => [c.materialId, c.start, c.duration])).toEqual([[audio.id, 0, 95.5]]);
    expect(d.visual.map((c) => [c.materialId, c.start, c.duration])).toEqual([[image.id, 0, 95.5]]);
    expect(d.cover).toEqual({ source: 'image', path: '/m/封面.png' });
    expect(env.statuses).toEqual(['正在读取素材…', '导入了 2 个素材']);
    expect(env.selection.current).toEqual({ kind: 'visual', id: d.visual[0]!.id });
    expect(env.fitted).toBe(1);
  });

  it('keeps an existing cover, and places at the time under the drop point', async () => {
    host.add('/m/p.png', { probe: imageReport() });
    const { store } = mkStore({ cover: { source: 'image', path: '/old.png' } });
    const env = fakeEnv(store);
    env.dropAt = { t: 12.5 };
    await importFiles(env, ['/m/p.png'], { x: 400, y: 300 });
    expect(store.draft.visual.map((c) => c.start)).toEqual([12.5]);
    expect(store.draft.cover).toEqual({ source: 'image', path: '/old.png' });
  });

  it('imports the media of a batch with a stray file, then names the stray file last', async () => {
    host.add('/m/a.mp3', { probe: audioReport(5) }).add('/m/v.mp4', { probe: videoReport(8) });
    const { store } = mkStore();
    const env = fakeEnv(store);
    await importFiles(env, ['/m/说明 "final".txt', '/m/a.mp3', '/m/v.mp4']);
    expect(store.draft.audio).toHaveLength(1);
    expect(store.draft.visual).toHaveLength(1);
    // The recording laid beside the new sound starts muted.
    expect(store.draft.visual[0]!.muted).toBe(true);
    expect(env.statuses.at(-1)).toBe('不支持的文件：说明 "final".txt');
  });

  it('shows the errors joined, places the rest, and sends the first subtitle file to the subtitle import', async () => {
    host.add('/m/a.mp3', { probe: audioReport(5) });
    const { store } = mkStore();
    const env = fakeEnv(store);
    await importFiles(env, ['/m/-x.mp3', '/m/a.mp3', '/m/1.srt', '/m/2.srt', '/m/empty.wav']);
    expect(env.statuses).toEqual(['正在读取素材…', '文件不存在：/m/-x.mp3；文件不存在：/m/empty.wav']);
    expect(store.draft.audio).toHaveLength(1);
    expect(env.subtitles).toEqual(['/m/1.srt']);
  });

  it('places a material again when its clip has gone, counting it in the message', async () => {
    host.add('/m/a.mp3', { probe: audioReport(5) });
    const { store } = mkStore();
    const env = fakeEnv(store);
    await importFiles(env, ['/m/a.mp3']);
    store.commit('structure', (d) => void (d.audio = []));
    await importFiles(env, ['/m/a.mp3']);
    expect(store.draft.materials).toHaveLength(1);
    expect(store.draft.audio).toHaveLength(1);
    expect(env.statuses.at(-1)).toBe('导入了 1 个素材');
    // Still on the timeline: a third import places nothing and fits nothing.
    await importFiles(env, ['/m/a.mp3']);
    expect(store.draft.audio).toHaveLength(1);
    expect(env.fitted).toBe(2);
  });

  it('shows the lock message of the track a material would go to, and places the others', async () => {
    host.add('/m/a.mp3', { probe: audioReport(5) }).add('/m/p.png', { probe: imageReport() });
    const { store } = mkStore({ trackLock: { text: false, cue: false, visual: false, audio: true } });
    const env = fakeEnv(store);
    await importFiles(env, ['/m/a.mp3', '/m/p.png']);
    expect(env.statuses).toContain('音频轨锁住了，先点轨道头的锁解开');
    expect(store.draft.audio).toHaveLength(0);
    expect(store.draft.visual).toHaveLength(1);
  });

  it('takes the paths of the import dialog, one filter named 素材, and does nothing when cancelled', async () => {
    host.add('/m/a.mp3', { probe: audioReport(5) });
    const { store } = mkStore();
    const env = fakeEnv(store);
    env.answers = [null, ['/m/a.mp3']];
    await chooseAndImport(env);
    expect(env.statuses).toEqual([]);
    await chooseAndImport(env);
    expect(store.draft.audio).toHaveLength(1);
    expect(env.dialogs[0]).toMatchObject({ multiple: true, filters: [{ name: '素材' }] });
  });
});

describe('relinkMaterial', () => {
  const gone = { ...mkMaterial('m1', 10, 'video', ''), name: '讲课.mp4', duration: 60, width: 1280, height: 720 };

  async function relink(
    material: typeof gone,
    answers: unknown[],
    files: Record<string, { size: number; md5: string }>,
  ) {
    for (const [path, file] of Object.entries(files)) host.add(path, file);
    const { store } = mkStore({ materials: [material], visual: [mkClip('c1', 'm1', 0, 60)] });
    const env = fakeEnv(store);
    env.answers = answers;
    missing.ids = new Set(['m1']);
    await relinkMaterial(env, store.draft.materials[0]!);
    return { store, env };
  }

  it('accepts any file for a material without a digest, keeping what it knew, and clears the missing mark', async () => {
    const { store, env } = await relink(gone, ['/dl/别的.mp4'], { '/dl/别的.mp4': { size: 999, md5: 'b'.repeat(32) } });
    expect(store.draft.materials[0]).toEqual({ ...gone, path: '/dl/别的.mp4', size: 999 });
    expect(host.named('file_md5')).toEqual([]);
    expect(missing.ids.size).toBe(0);
    expect(env.stageRefreshed).toBe(1);
    expect(env.statuses).toEqual(['已关联：别的.mp4']);
    expect(env.dialogs[0]).toMatchObject({
      multiple: false,
      filters: [{ name: '讲课.mp4', extensions: ['mp4', 'MP4'] }, { name: '所有文件' }],
    });
  });

  it('asks before taking different content; no leaves it missing, yes takes the new digest', async () => {
    const withMd5 = { ...gone, md5: 'a'.repeat(32) };
    const files = { '/dl/x.mp4': { size: 5, md5: 'c'.repeat(32) } };
    const no = await relink(withMd5, ['/dl/x.mp4', '否'], files);
    expect(no.env.dialogs[1]).toEqual({
      title: '关联素材',
      message: '「x.mp4」和原来的「讲课.mp4」不是同一个文件（内容不一样）。还是要用它吗？',
      kind: 'warning',
      buttons: ['是', '否'],
    });
    expect(no.store.draft.materials[0]).toEqual(withMd5);
    expect(no.store.undoStack).toHaveLength(0);
    expect(no.env.statuses).toEqual(['正在核对文件…']);
    expect(missing.ids.has('m1')).toBe(true);

    const yes = await relink(withMd5, ['/dl/x.mp4', '是'], files);
    expect(yes.store.draft.materials[0]).toMatchObject({ path: '/dl/x.mp4', size: 5, md5: 'c'.repeat(32) });
  });

  it('takes a file with the same content without asking, and changes nothing when the dialog is cancelled', async () => {
    const withMd5 = { ...gone, md5: 'a'.repeat(32) };
    const same = await relink(withMd5, ['/dl/x.mp4'], { '/dl/x.mp4': { size: 60, md5: 'a'.repeat(32) } });
    expect(same.env.dialogs).toHaveLength(1);
    expect(same.store.draft.materials[0]!.path).toBe('/dl/x.mp4');
    const cancelled = await relink(withMd5, [null], {});
    expect(cancelled.store.undoStack).toHaveLength(0);
    expect(cancelled.env.statuses).toEqual([]);
  });
});

describe('checkMissingMaterials and removal', () => {
  it('asks about every material at once and marks the empty and vanished paths', async () => {
    host.add('/m/here.mp3', { size: 1 });
    const { store } = mkStore({
      materials: [
        mkMaterial('here', 1, 'audio', '/m/here.mp3'),
        mkMaterial('gone', 1, 'audio', '/m/gone.mp3'),
        mkMaterial('empty', 1, 'video', ''),
      ],
    });
    const env = fakeEnv(store);
    await checkMissingMaterials(env);
    expect([...missing.ids].sort()).toEqual(['empty', 'gone']);
    expect(host.named('file_info').map((c) => c.args.path)).toEqual(['/m/here.mp3', '/m/gone.mp3']);
    expect(env.panelRendered).toBe(1);
  });

  it('removes only a material no clip uses, in one step', () => {
    const { store } = mkStore({
      materials: [mkMaterial('used', 1, 'audio'), mkMaterial('free', 1, 'image')],
      audio: [mkAudio('c', 'used', 0, 1)],
    });
    removeMaterial(store, 'used');
    expect(store.undoStack).toHaveLength(0);
    removeMaterial(store, 'free');
    expect(store.draft.materials.map((m) => m.id)).toEqual(['used']);
    expect(store.undoStack).toHaveLength(1);
  });
});
