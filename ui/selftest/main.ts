// The main variant: one draft made, edited, played, exported and compared, step by step. Each
// step needs only the steps named in its `needs`; a failed check is noted and the run goes on.
import type { Material } from '../model';
import type { SelfTestConfig } from './config';
import { DEFAULTS } from './config';
import type { Run } from './runner';
import { createAndOpen, deleteDraft, importAll, titleStep } from './main-setup';
import { clipOps, cueListRender, cueOps, saveReload, timelineEdit, videoClip } from './main-edit';
import { chunkJoin, playback, replay } from './main-play';
import { compare, exportStep, previewFrame } from './main-export';
import { exportDialogStep } from './main-dialog';
import { holdSteps } from './main-hold';

/** What the steps hand on to each other. */
export interface MainCtx {
  run: Run;
  config: SelfTestConfig;
  outDir: string;
  title: string;
  previewAt: number;
  exportSeconds: number;
  dir: string;
  audio?: Material;
  image?: Material;
  video?: Material;
  /** Seconds of the cover intro at the head of the export (0 without). */
  intro: number;
  previewPng: string;
  previewT: number;
  exportPath: string;
}

export async function runMain(run: Run, config: SelfTestConfig, outDir: string): Promise<Record<string, unknown>> {
  const ctx: MainCtx = {
    run,
    config,
    outDir,
    title: config.title ?? DEFAULTS.title,
    previewAt: config.previewAt ?? DEFAULTS.previewAt,
    exportSeconds: config.exportSeconds ?? DEFAULTS.exportSeconds,
    dir: '',
    intro: 0,
    previewPng: '',
    previewT: 0,
    exportPath: '',
  };
  const s = run.step.bind(run);
  await createAndOpen(ctx);
  const open = ['openDraft'];
  await s('import', () => importAll(ctx), { needs: open });
  const imported = ['import'];
  await s('title', () => titleStep(ctx), { needs: imported });
  await s('cueListRender', () => cueListRender(ctx), { needs: imported });
  await s('cueOps', () => cueOps(ctx), { needs: imported });
  await s('timelineEdit', () => timelineEdit(ctx), { needs: imported });
  await s('clipOps', () => clipOps(ctx), { needs: imported });
  await s('videoClip', () => videoClip(ctx), { needs: imported });
  await s('saveReload', () => saveReload(ctx), { needs: imported });
  await s('playback', () => playback(ctx), { needs: imported });
  await s('replay', () => replay(ctx), { needs: imported });
  await s('chunkJoin', () => chunkJoin(ctx), { needs: imported });
  await s('previewFrame', () => previewFrame(ctx), { needs: imported });
  await s('export', () => exportStep(ctx), { needs: imported });
  await s('compare', () => compare(ctx), { needs: ['export', 'previewFrame'] });
  await s('exportDialog', () => exportDialogStep(ctx), { needs: imported });
  if (config.holdMs !== undefined) await holdSteps(ctx, config.holdMs);
  if (config.keepDraft !== true) await s('deleteDraft', () => deleteDraft(ctx), { needs: ['createDraft'] });
  return {};
}
