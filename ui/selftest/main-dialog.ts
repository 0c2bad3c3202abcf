// The main variant's export dialog: a video export started and cancelled, then audio and
// subtitles only, then a short HEVC file outside the dialog.
import { draftDuration, joinPath } from '../model';
import { store } from '../editor/frame';
import { exportDialog } from '../export/wire';
import { planExport } from '../export/plan';
import { exportVideo } from '../export/video';
import { pageExportEnv } from '../export/env';
import { formatSrt } from '../export/subtitles';
import { bounded, fileExists, waitUntil } from './io';
import type { MainCtx } from './main';
import { probe } from './media';
import { MAIN } from './texts';
import { invoke } from '../host';

const NAME = 'selftest_dlg';
const PROGRESS_MS = 120_000;
const FILES_MS = 300_000;
const CANCEL_MS = 30_000;
const HEVC_SECONDS = 5;

const byId = <T extends HTMLElement = HTMLInputElement>(id: string): T => document.getElementById(id) as T;

function setField(id: string, value: string | boolean): void {
  const f = byId(id);
  if (typeof value === 'boolean') f.checked = value;
  else f.value = value;
  f.dispatchEvent(new Event('change', { bubbles: true }));
}

const percent = (): number => parseFloat(byId('ex-pct').textContent ?? '') || 0;

export async function exportDialogStep(ctx: MainCtx): Promise<void> {
  const { run } = ctx;
  const dlg = exportDialog();
  if (!dlg) throw new Error('没有导出窗口');
  // The dialog starts in the last folder used: the output folder, so no folder chooser opens.
  store.commit('edit', (d) => void (d.export.lastDir = ctx.outDir));
  await dlg.open();
  const box = byId<HTMLDialogElement>('dlg-export');
  run.check(box.open, MAIN.dlgOpen);
  if (!box.open) return;
  byId('ex-name').value = NAME;
  byId('ex-name').dispatchEvent(new Event('input', { bubbles: true }));
  setField('ex-video', true);
  setField('ex-audio', false);
  setField('ex-subs', false);
  const folder = joinPath(ctx.outDir, NAME);
  byId<HTMLButtonElement>('ex-go').click();
  const moving = await waitUntil(() => percent() >= 2, PROGRESS_MS, '').then(
    () => true,
    () => false,
  );
  run.measure('dialogPercentAtCancel', percent());
  run.check(moving, MAIN.dlgProgress);
  byId<HTMLButtonElement>('ex-cancel').click();
  const back = await waitUntil(() => dlg.job.modeNow === 'form' && !dlg.job.isExporting, CANCEL_MS, '').then(
    () => true,
    () => false,
  );
  run.check(back, MAIN.dlgBack);
  run.check(!(await fileExists(joinPath(folder, `${NAME}.mp4`))), MAIN.dlgPartial);
  run.check(!(await fileExists(folder)), MAIN.dlgFolder);

  if (!box.open) await dlg.open();
  byId('ex-name').value = NAME;
  setField('ex-video', false);
  setField('ex-audio', true);
  setField('ex-afmt', 'mp3');
  setField('ex-subs', true);
  setField('ex-sfmt', 'srt');
  byId<HTMLButtonElement>('ex-go').click();
  const done = await waitUntil(() => dlg.job.modeNow === 'done', FILES_MS, '').then(
    () => true,
    () => false,
  );
  const message = byId<HTMLElement>('ex-done-msg').textContent ?? '';
  const mp3 = joinPath(folder, `${NAME}.mp3`);
  const srt = joinPath(folder, `${NAME}.srt`);
  run.check(done && (await fileExists(mp3)) && (await fileExists(srt)), MAIN.dlgAudioSrt(message));
  const mp3Seconds = await probe(mp3).then(
    (p) => p.duration,
    () => NaN,
  );
  run.measure('mp3Seconds', mp3Seconds);
  run.check(Math.abs(mp3Seconds - draftDuration(store.draft)) <= 0.2, MAIN.mp3Length);
  const srtText = await invoke('read_text', { path: srt }).catch(() => '');
  run.check(
    srtText.replace(/\r\n/g, '\n').trim() === formatSrt(store.draft.cues).replace(/\r\n/g, '\n').trim(),
    MAIN.srtText,
  );
  byId<HTMLButtonElement>('ex-cancel').click();
  run.check(!box.open, MAIN.dlgClose);

  const hevc = joinPath(ctx.outDir, 'selftest_hevc.mov');
  const plan = planExport({ ...store.draft, export: { ...store.draft.export, codec: 'hevc', format: 'mov' } }, hevc);
  plan.duration = HEVC_SECONDS;
  const r = await bounded(exportVideo(pageExportEnv(), plan), FILES_MS, 'HEVC 导出超时');
  const tag = r.code === 0 ? (await probe(hevc)).streams.find((s) => s.codec_type === 'video')?.codec_tag_string : '';
  run.check(tag === 'hvc1', MAIN.hevc);
}
