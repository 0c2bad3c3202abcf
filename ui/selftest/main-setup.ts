// The main variant's first and last steps: the font, the draft, the import, the title, removal.
import { appWindow, invoke } from '../host';
import { createDraft, draftDuration, embeddedFontLoaded, type Material } from '../model';
import { leaveEditor, openEditor, selection, store } from '../editor/frame';
import { importSrtFile } from '../editor/srt';
import { importFiles, importMaterials } from '../materials/ops';
import { materialsEnv } from '../materials/wire';
import { player } from '../playback/wire';
import { timeline } from '../timeline/view';
import { bounded, fileSize, sleep, waitUntil } from './io';
import type { MainCtx } from './main';
import { MAIN } from './texts';
import { findVisible } from './ui-steps';

const DRAFT_NAME = '自检草稿';
const MAXIMISE_WAIT_MS = 3000;
const VIDEO_WAIT_MS = 30_000;
const WAVE_WAIT_MS = 30_000;
const WAVE_POLL_MS = 100;
const PANEL_WAIT_MS = 5000;
const EPS = 1e-6;

export async function createAndOpen(ctx: MainCtx): Promise<void> {
  const { run } = ctx;
  await run.step('font', async () => void run.check(embeddedFontLoaded(), MAIN.font));
  await run.step('createDraft', async () => {
    ctx.dir = (await createDraft(DRAFT_NAME)).dir;
  });
  await run.step(
    'openDraft',
    async () => {
      await bounded(
        openEditor({ dir: ctx.dir }, () => undefined),
        PANEL_WAIT_MS * 2,
        'openEditor',
      );
      if (store.dir !== ctx.dir) throw new Error('草稿没有打开');
      const maxed = await waitUntil(() => appWindow.isMaximized(), MAXIMISE_WAIT_MS, '').then(
        () => true,
        () => false,
      );
      run.check(maxed, MAIN.maximised);
    },
    { needs: ['createDraft'] },
  );
}

function byPath(path: string | undefined): Material | undefined {
  return path === undefined ? undefined : store.draft.materials.find((m) => m.path === path);
}

export async function importAll(ctx: MainCtx): Promise<void> {
  const { run, config } = ctx;
  const paths = [config.image, config.audio].filter((p): p is string => typeof p === 'string');
  await bounded(importFiles(materialsEnv, paths), VIDEO_WAIT_MS, 'import');
  if (config.video) {
    const r = await bounded(
      importMaterials(store, [config.video], () => undefined),
      VIDEO_WAIT_MS,
      'video',
    );
    if (r.errors.length > 0) throw new Error(r.errors.join('；'));
  }
  if (config.srt) await bounded(importSrtFile(store, config.srt), VIDEO_WAIT_MS, 'SRT');
  ctx.image = byPath(config.image);
  ctx.audio = byPath(config.audio);
  ctx.video = byPath(config.video);
  const audio = ctx.audio;
  if (!audio) throw new Error('音频没有导入');
  const waved = await waitUntil(() => timeline.hasWave(audio.id), WAVE_WAIT_MS, '', WAVE_POLL_MS).then(
    () => true,
    () => false,
  );
  timeline.zoomToFit();
  const d = store.draft;
  const aClip = d.audio.find((c) => c.materialId === audio.id);
  const iClip = d.visual.find((c) => c.materialId === ctx.image?.id);
  run.check(!!aClip && (!ctx.image || !!iClip), MAIN.placed);
  run.check(!ctx.image || (d.cover?.source === 'image' && d.coverIntro), MAIN.coverDefault);
  const bytes = await fileSize(store.waveformPath(audio.id));
  const expected = Math.ceil(audio.duration * 100);
  run.measure('waveformBytes', { actual: bytes, expected });
  run.check(Math.abs(bytes - audio.duration * 100) < 2, MAIN.waveRate);
  run.check(waved, MAIN.waveRead);
  run.check(!!aClip && Math.abs(aClip.duration - audio.duration) < EPS, MAIN.audioLength);
  if (iClip && aClip)
    run.check(Math.abs(iClip.start + iClip.duration - (aClip.start + aClip.duration)) < EPS, MAIN.coverSpan);
  run.measure('cueCount', d.cues.length);
}

export async function titleStep(ctx: MainCtx): Promise<void> {
  player.seek(0);
  const before = new Set(store.draft.texts.map((t) => t.id));
  const button = findVisible('#tl-text');
  if (!button) throw new Error('找不到新建文本按钮');
  button.click();
  const added = store.draft.texts.find((t) => !before.has(t.id));
  if (!added) throw new Error('没有新建出文字');
  const s = added.style;
  ctx.run.check(
    added.start === 0 && s.x === 0 && s.color.toUpperCase() === '#FFFFFF' && Math.abs(added.duration - 3) < EPS,
    MAIN.newTitle,
  );
  const span = draftDuration(store.draft);
  store.commit('edit', (d) => {
    const t = d.texts.find((x) => x.id === added.id)!;
    t.text = ctx.title;
    t.style = structuredClone(d.subtitleStyle);
    t.duration = span;
  });
  selection.set({ kind: 'text', id: added.id });
  await waitUntil(() => findVisible('.place-top') !== null, PANEL_WAIT_MS, '找不到顶对齐按钮');
  const y0 = store.draft.texts.find((x) => x.id === added.id)!.style.y;
  findVisible('.place-top')!.click();
  await sleep(50);
  const y1 = store.draft.texts.find((x) => x.id === added.id)!.style.y;
  if (!(y1 > y0)) throw new Error(`顶对齐没有生效（y ${y0} → ${y1}）`);
  selection.clear();
}

export async function deleteDraft(ctx: MainCtx): Promise<void> {
  // Leave first: an open draft's autosave would write the folder back.
  await leaveEditor();
  await invoke('remove_draft', { dir: ctx.dir });
}
