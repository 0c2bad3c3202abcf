// The cloud variant: a draft uploaded, changed, uploaded again, downloaded and compared through a
// real space, with every name stamped so that runs never meet, and the clean-up always run.
import { invoke } from '../host';
import { createDraft, embeddedFontLoaded, joinPath, loadDraftEntries } from '../model';
import type { CloudLink, Draft } from '../model';
import { loadAuth } from '../cloud';
import * as api from '../cloud/endpoints';
import { locallyModified } from '../cloud/transfer/link';
import { currentUser, hasNickname } from '../cloud/session';
import { leaveEditor, openEditor, store } from '../editor/frame';
import { importSrtFile } from '../editor/srt';
import { importFiles, importMaterials } from '../materials/ops';
import { materialsEnv } from '../materials/wire';
import { timeline } from '../timeline/view';
import type { SelfTestConfig } from './config';
import { bounded, fileExists, waitUntil, writeText } from './io';
import { downloadWork, uploadDraft, type TransferOutcome } from './cloud-engine';
import { errorMessage, type Run } from './runner';
import { CLOUD, progressLine, stamp } from './texts';

const WAIT_MS = 30_000;

interface CloudCtx {
  run: Run;
  config: SelfTestConfig;
  stamp: string;
  sid: string;
  spaceName: string;
  folderId: string | null;
  dir: string;
  workId: string;
  uploaded: Draft | null;
  downloadedDir: string;
  localDirs: string[];
}

const linkText = (l: unknown): string => JSON.stringify(l ?? null);

/** The draft's link with whether it changed since it was last synced. */
async function cloudLink(dir: string): Promise<(CloudLink & { modified: boolean }) | null> {
  const entry = (await loadDraftEntries()).find((e) => e.dir === dir);
  if (!entry?.cloud) return null;
  return { ...entry.cloud, modified: locallyModified(entry) };
}

async function login(c: CloudCtx): Promise<void> {
  const user = currentUser() ?? (await loadAuth());
  if (!user) throw new Error(CLOUD.notSignedIn);
  const me = await api.getMe();
  if (!hasNickname(me)) throw new Error(CLOUD.noNickname);
  const wanted = c.config.cloud === true ? undefined : c.config.cloud?.space;
  const { spaces } = await api.listSpaces();
  const space = wanted
    ? spaces.find((s) => s.id === wanted || s.name === wanted)
    : spaces.find((s) => s.kind === 'private');
  if (!space) throw new Error(CLOUD.noSpace(wanted ?? CLOUD.mySpace));
  c.sid = space.id;
  c.spaceName = space.name;
  c.run.measure('member', me.nickname);
}

async function importMedia(c: CloudCtx): Promise<void> {
  const { config } = c;
  const paths = [config.image, config.audio].filter((p): p is string => typeof p === 'string');
  await bounded(importFiles(materialsEnv, paths), WAIT_MS, 'import');
  if (config.video)
    await bounded(
      importMaterials(store, [config.video], () => undefined),
      WAIT_MS,
      'video',
    );
  if (config.srt) await bounded(importSrtFile(store, config.srt), WAIT_MS, 'SRT');
  const audio = store.draft.materials.find((m) => m.kind === 'audio');
  if (audio) await waitUntil(() => timeline.hasWave(audio.id), WAIT_MS, '波形没有出来');
  c.run.check(
    store.draft.materials.some((m) => m.kind === 'srt'),
    CLOUD.srtMaterial,
  );
  c.run.check(!!store.draft.cover, CLOUD.hasCover);
  if (!(await store.save())) throw new Error('保存失败');
}

function outcome(o: TransferOutcome): [string, string] {
  return [o.state, o.error];
}

async function upload(c: CloudCtx, dir: string): Promise<TransferOutcome> {
  return uploadDraft(dir, c.sid, c.folderId);
}

async function upload1(c: CloudCtx): Promise<void> {
  const { run } = c;
  const up = await upload(c, c.dir);
  run.measure('upload1', up);
  run.require(up.state === 'done', CLOUD.upload1(...outcome(up)));
  c.workId = up.target;
}

async function getWork1(c: CloudCtx): Promise<void> {
  const { run } = c;
  const w = await api.getWork(c.sid, c.workId);
  run.check(w.version === 1 && w.folderId === c.folderId, CLOUD.version1(JSON.stringify(w)));
  const saved = (await loadDraftEntries()).find((e) => e.dir === c.dir)?.draft;
  const mats = saved?.materials ?? [];
  run.check(mats.length > 0 && mats.every((m) => !!m.md5), CLOUD.md5);
  run.check(
    mats.filter((m) => m.kind === 'audio').every((m) => !!m.waveMd5),
    CLOUD.waveMd5,
  );
  if (c.config.video)
    run.check(
      mats.some((m) => m.kind === 'video' && !!m.md5),
      CLOUD.videoMd5,
    );
  run.measure('workSize', w.size ?? 0);
}

async function upload2(c: CloudCtx): Promise<void> {
  const up = await upload(c, c.dir);
  c.run.check(up.state === 'done' && up.bytes === 0, CLOUD.upload2(up.bytes, ...outcome(up)));
}

async function upload3(c: CloudCtx): Promise<void> {
  const { run } = c;
  await openDraft(c.dir);
  store.commit('edit', (d) => void (d.cues[0] && (d.cues[0].text += '（改）')));
  await store.save();
  await leaveEditor();
  const link = await cloudLink(c.dir);
  run.check(!!link && link.modified, CLOUD.modified);
  const up = await upload(c, c.dir);
  run.require(up.state === 'done', CLOUD.upload3(...outcome(up)));
  const after = await cloudLink(c.dir);
  run.check(after?.version === 3 && !after.modified, CLOUD.version3(linkText(after)));
  c.uploaded = (await loadDraftEntries()).find((e) => e.dir === c.dir)?.draft ?? null;
}

async function uploadSteps(c: CloudCtx): Promise<void> {
  const { run } = c;
  await run.step('upload1', () => upload1(c), { needs: ['import', 'mkdir'] });
  await run.step('getWork1', () => getWork1(c), { needs: ['upload1'] });
  await run.step('upload2', () => upload2(c), { needs: ['upload1'] });
  await run.step('upload3', () => upload3(c), { needs: ['upload1'] });
  await run.step('conflict', () => conflict(c), { needs: ['upload3'] });
}

async function conflict(c: CloudCtx): Promise<void> {
  try {
    await api.commitVersion(c.sid, c.workId, 1, store.draft, []);
    c.run.check(false, CLOUD.conflictAccepted);
  } catch (err) {
    const e = err as { status?: number; details?: { version?: number; updatedBy?: unknown } };
    const d = e.details ?? {};
    c.run.check(
      e.status === 409 && d.version === 3 && !!d.updatedBy,
      CLOUD.conflict(JSON.stringify(e.details ?? errorMessage(err))),
    );
  }
}

/** JSON with every object's keys sorted: records compare by content, not by key order. */
function canonical(v: unknown): string {
  return JSON.stringify(v, (_k, x: unknown) =>
    x && typeof x === 'object' && !Array.isArray(x)
      ? Object.fromEntries(Object.entries(x).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : x,
  );
}

const same = (a: unknown, b: unknown): boolean => canonical(a) === canonical(b);

/** Where two records first differ, as a path and both values; null when they are equal. */
function firstDifference(a: unknown, b: unknown, path = ''): unknown {
  if (same(a, b)) return null;
  if (typeof a === 'object' && a && typeof b === 'object' && b) {
    for (const k of new Set([...Object.keys(a), ...Object.keys(b)])) {
      const d = firstDifference((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k], `${path}/${k}`);
      if (d) return d;
    }
  }
  return { path, downloaded: a ?? null, uploaded: b ?? null };
}

async function compareDownload(c: CloudCtx): Promise<void> {
  const { run } = c;
  const got = (await loadDraftEntries()).find((e) => e.dir === c.downloadedDir);
  if (!got || !c.uploaded) throw new Error('下载的草稿不在列表里');
  const [d, u] = [got.draft, c.uploaded];
  const work = await api.getWork(c.sid, c.workId);
  run.check(d.name === work.name, CLOUD.cloudName);
  const tracks = (x: Draft) => [x.visual, x.audio, x.texts];
  run.measure('compareFirstDifference', firstDifference([d.cues, tracks(d)], [u.cues, tracks(u)]));
  run.check(same(d.cues, u.cues), CLOUD.sameCues);
  run.check(same(tracks(d), tracks(u)), CLOUD.sameTracks);
  run.check(same(d.subtitleStyle, u.subtitleStyle), CLOUD.sameStyle);
  const link = await cloudLink(c.downloadedDir);
  run.check(link?.version === 3 && !link.modified, CLOUD.linkAfter(linkText(link)));
  const media = joinPath(c.downloadedDir, 'media');
  for (const m of d.materials) {
    const orig = u.materials.find((x) => x.id === m.id);
    if (m.kind === 'video') {
      run.check(m.path === '' && !!m.md5 && m.md5 === orig?.md5, CLOUD.videoLink);
      continue;
    }
    if (!run.check(m.path.startsWith(media), CLOUD.mediaPath(m.path))) continue;
    const md5 = await invoke('file_md5', { path: m.path }).catch(() => '');
    run.check(!!orig && md5 === orig.md5 && m.name === orig.name, CLOUD.sameContent(m.name));
  }
  const waves = d.materials.filter((m) => m.kind === 'audio');
  const haveWaves = await Promise.all(
    waves.map((m) => fileExists(joinPath(c.downloadedDir, 'waveform', `${m.id}.bin`))),
  );
  run.check(haveWaves.every(Boolean), CLOUD.waves);
  run.check(await fileExists(joinPath(c.downloadedDir, 'cover.png')), CLOUD.cover);
  run.check(d.cover?.source !== 'image' || d.cover.path.startsWith(media), CLOUD.coverPath);
}

async function download1(c: CloudCtx): Promise<void> {
  const { run } = c;
  await leaveEditor();
  // Unlinked, the local draft no longer counts as this work's copy: the download makes a new one.
  await invoke('remove_in_drafts', { path: joinPath(c.dir, 'cloud.json') });
  const down = await downloadWork(c.sid, c.workId);
  run.measure('download1', down);
  run.require(down.state === 'done' && down.target !== c.dir, CLOUD.download1(...outcome(down)));
  c.downloadedDir = down.target;
  c.localDirs.push(down.target);
}

async function download2(c: CloudCtx, name: string): Promise<void> {
  const { run } = c;
  const down = await downloadWork(c.sid, c.workId);
  run.check(
    down.state === 'done' && down.target === c.downloadedDir && down.bytes === 0,
    CLOUD.download2(down.state, down.bytes, down.error),
  );
  const renamed = (await loadDraftEntries()).find((e) => e.dir === c.downloadedDir);
  run.check(renamed?.draft.name === name, CLOUD.renamed);
}

async function upload4(c: CloudCtx): Promise<void> {
  await openDraft(c.downloadedDir);
  store.commit('edit', (d) => void (d.cues[0] && (d.cues[0].text += '（再改）')));
  await store.save();
  await leaveEditor();
  const up = await upload(c, c.downloadedDir);
  const link = await cloudLink(c.downloadedDir);
  c.run.check(up.state === 'done' && link?.version === 4, CLOUD.upload4(up.state, up.error, linkText(link)));
}

async function moveWork(c: CloudCtx): Promise<void> {
  const { run } = c;
  await api.moveWork(c.sid, c.workId, null);
  run.check((await api.getWork(c.sid, c.workId)).folderId === null, CLOUD.moveRoot);
  await api.moveWork(c.sid, c.workId, c.folderId);
  const space = await api.getSpace(c.sid);
  const folders = (space as { folders?: { id: string }[] }).folders ?? [];
  run.check(
    folders.some((f) => f.id === c.folderId),
    CLOUD.folderListed,
  );
}

async function downloadSteps(c: CloudCtx): Promise<void> {
  const { run } = c;
  const name = `自检 改名 ${c.stamp}`;
  await run.step('download1', () => download1(c), { needs: ['upload3'] });
  await run.step('compare', () => compareDownload(c), { needs: ['download1'] });
  await run.step('renameWork', () => api.renameWork(c.sid, c.workId, name), { needs: ['upload1'] });
  await run.step('download2', () => download2(c, name), { needs: ['download1', 'renameWork'] });
  await run.step('upload4', () => upload4(c), { needs: ['download1'] });
  await run.step('move', () => moveWork(c), { needs: ['upload1'] });
}

async function openDraft(dir: string): Promise<void> {
  await bounded(
    openEditor({ dir }, () => undefined),
    WAIT_MS,
    'openEditor',
  );
}

async function cleanUp(c: CloudCtx): Promise<void> {
  await leaveEditor().catch(() => undefined);
  const quiet = async (work: () => Promise<unknown>): Promise<void> => {
    try {
      await work();
    } catch (err) {
      c.run.errors.push(`cleanup: ${errorMessage(err)}`);
    }
  };
  if (c.workId) {
    await quiet(() => api.binWork(c.sid, c.workId));
    await quiet(() => api.purgeWork(c.sid, c.workId));
  }
  if (c.folderId) await quiet(() => api.deleteFolder(c.sid, c.folderId!));
  for (const dir of c.localDirs) await quiet(() => invoke('remove_draft', { dir }));
}

export async function runCloud(run: Run, config: SelfTestConfig, outDir: string): Promise<Record<string, unknown>> {
  const started = new Date();
  const c: CloudCtx = {
    run,
    config,
    stamp: stamp(started),
    sid: '',
    spaceName: '',
    folderId: null,
    dir: '',
    workId: '',
    uploaded: null,
    downloadedDir: '',
    localDirs: [],
  };
  const lines: string[] = [];
  const progress = joinPath(outDir, 'progress-cloud.txt');
  run.beforeStep = async (name) => {
    lines.push(progressLine(new Date(), name));
    await writeText(progress, [...lines, ...run.errors].join('\n') + '\n').catch(() => undefined);
  };
  try {
    await run.step('font', async () => void run.check(embeddedFontLoaded(), '内置字体没加载上'));
    await run.step('login', () => login(c));
    const folderName = `自检 ${c.stamp}`;
    await run.step('mkdir', async () => void (c.folderId = (await api.createFolder(c.sid, folderName, null)).id), {
      needs: ['login'],
    });
    await run.step('createDraft', async () => {
      c.dir = (await createDraft(`自检 云空间 ${c.stamp}`)).dir;
      c.localDirs.push(c.dir);
    });
    await run.step('open', () => openDraft(c.dir), { needs: ['createDraft'] });
    await run.step('import', () => importMedia(c), { needs: ['open', 'mkdir'] });
    await uploadSteps(c);
    await downloadSteps(c);
  } finally {
    await cleanUp(c);
  }
  return { spaceName: c.spaceName, space: c.sid, member: run.measurements.member ?? null };
}
