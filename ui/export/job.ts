// The export job: one at a time per page, running in the background of the UI. It checks, asks
// before overwriting, runs the chosen steps in order with one progress bar, and on failure or
// cancellation removes what it half-wrote and the folder it created for nothing.
import { baseName, draftDuration, EMBEDDED_FAMILY, type Draft } from '../model';
import { exportAudio } from './audio';
import { formatDuration, lastLines, outputPaths, type OutputPaths } from './naming';
import { planExport, type ExportPlan } from './plan';
import { CANCELLED, errorText, type CancelToken, type ExportEnv } from './run';
import { formatCueText, formatSrt } from './subtitles';
import { exportVideo, type VideoExportResult } from './video';

export type Mode = 'form' | 'run' | 'done';

/** What the job needs besides the export commands: the open draft's store, the shell, the cover. */
export interface JobEnv extends ExportEnv {
  /** Names of materials the materials panel knows to be missing, by id. */
  missingMaterials(): ReadonlyMap<string, string>;
  embeddedFontLoaded(): boolean;
  status(text: string): void;
  /** Asks before overwriting; resolves true for "覆盖". */
  confirmOverwrite(message: string): Promise<boolean>;
  /** Records the base folder in the draft (one edit step) and waits for the save. */
  rememberDir(base: string): Promise<void>;
  /** Renders and writes the draft's cover.png; its path, or null when there is none or it failed. */
  writeCoverPng(draft: Draft): Promise<string | null>;
}

/** What the dialog shows of the job. */
export interface JobView {
  mode(mode: Mode, produced: readonly string[]): void;
  progress(progress: number, duration: number): void;
  running(title: string, draft: Draft, name: string, duration: number): void;
  outcome(ok: boolean, title: string, message: string, produced: readonly string[]): void;
  /** cover.png has just been written: a preview that found none before can show it now. */
  coverWritten(): void;
  isOpen(): boolean;
}

export interface StartRequest {
  draft: Draft;
  base: string;
  name: string;
}

const VIDEO_WEIGHT = 1;
const AUDIO_WEIGHT = 0.15;
const INTRO_SECONDS = 0.1;
export const CANCELLED_STATUS = '已取消导出';

const clamp01 = (f: number): number => Math.min(1, Math.max(0, f));

class StepFailure {
  constructor(readonly text: string) {}
}

function missingNames(draft: Draft, missing: ReadonlyMap<string, string>): string[] {
  return [...draft.visual, ...draft.audio].flatMap((c) =>
    missing.has(c.materialId) ? [missing.get(c.materialId)!] : [],
  );
}

function usesEmbeddedFont(draft: Draft): boolean {
  const styles = [draft.subtitleStyle, ...draft.texts.map((t) => t.style)];
  return styles.some((s) => s.fontFamily === EMBEDDED_FAMILY);
}

export class ExportJob {
  modeNow: Mode = 'form';
  isExporting = false;
  token: CancelToken = { cancelled: false };
  produced: string[] = [];
  progress = 0;
  doneTitle = '';
  /** The video command's record of the last export that ran it (times, picture count, arguments). */
  lastVideo: VideoExportResult | null = null;
  private duration = 0;
  private done = 0;
  private total = 1;

  constructor(
    private env: JobEnv,
    private view: JobView,
  ) {}

  setMode(mode: Mode): void {
    this.modeNow = mode;
    this.view.mode(mode, this.produced);
  }

  /** The refusals shown in the status line; null when the export may go on. */
  private refusal(draft: Draft): string | null {
    const e = draft.export;
    if (e.video || e.audio) {
      const names = missingNames(draft, this.env.missingMaterials());
      if (names.length) return `素材丢失：${names.join('、')}（在素材区点「关联」）`;
    }
    if (e.video && usesEmbeddedFont(draft) && !this.env.embeddedFontLoaded()) {
      return '内置的柳公权字体没加载上，导出来的字会是默认字体。请重新打开 App 再试。';
    }
    if (e.subtitles && draft.cues.length === 0 && !e.video && !e.audio) return '没有字幕可以导出';
    return null;
  }

  private wanted(draft: Draft, paths: OutputPaths): string[] {
    const e = draft.export;
    return [
      ...(e.video ? [paths.video, ...(draft.cover ? [paths.cover] : [])] : []),
      ...(e.audio ? [paths.audio] : []),
      ...(e.subtitles && draft.cues.length ? [paths.subtitles] : []),
    ];
  }

  private async exists(path: string): Promise<boolean> {
    const info = await this.env.invoke('file_info', { path });
    return info.exists;
  }

  /** Asks once about every output already there; true to go on. */
  private async overwriteOk(folder: string, paths: string[]): Promise<boolean> {
    const found = await Promise.all(paths.map((p) => this.exists(p)));
    const present = paths.filter((_, i) => found[i]).map(baseName);
    if (present.length === 0) return true;
    return this.env.confirmOverwrite(`「${folder}」里已经有：\n${present.join('\n')}\n\n覆盖吗？`);
  }

  /** Starts an export; resolves when it has ended (or was refused before starting). */
  async start(req: StartRequest): Promise<void> {
    const { draft } = req;
    const paths = outputPaths(req.base, req.name, draft.export);
    const refused = this.refusal(draft);
    if (refused) return this.env.status(refused);
    // Asked beside the overwrite check: each question is a round trip to the host.
    const folderExists = this.exists(paths.folder).catch(() => false);
    try {
      if (!(await this.overwriteOk(paths.folder, this.wanted(draft, paths)))) return;
    } catch (e) {
      return this.env.status(errorText(e));
    }
    const folderExisted = await folderExists;
    try {
      await this.env.invoke('make_dir', { path: paths.folder });
    } catch (e) {
      return this.env.status(`建不了文件夹：${errorText(e)}`);
    }
    await this.env.rememberDir(req.base);
    await this.run(req, paths, folderExisted);
  }

  private async run(req: StartRequest, paths: OutputPaths, folderExisted: boolean): Promise<void> {
    const { draft } = req;
    const e = draft.export;
    this.isExporting = true;
    this.token = { cancelled: false };
    this.produced = [];
    this.duration = draftDuration(draft);
    this.view.running('正在导出', draft, req.name, this.duration);
    this.setMode('run');
    const started = this.env.now();
    this.total = (e.video ? VIDEO_WEIGHT : 0) + (e.audio ? AUDIO_WEIGHT : 0) || 1;
    this.done = 0;
    this.report(VIDEO_WEIGHT, 0);
    try {
      const plan = planExport(draft, paths.video);
      if (e.video) await this.videoStep(draft, plan, paths);
      if (e.audio) await this.audioStep(draft, plan, paths);
      if (e.subtitles && draft.cues.length) await this.subtitleStep(draft, paths);
      this.succeed(paths.folder, (this.env.now() - started) / 1000);
    } catch (err) {
      await this.cleanUp(draft, paths, folderExisted);
      this.fail(err);
    } finally {
      this.isExporting = false;
    }
  }

  private report(weight: number, fraction: number): void {
    this.progress = Math.min(1, (this.done + weight * clamp01(fraction)) / this.total);
    this.view.progress(this.progress, this.duration);
  }

  private checkCancelled(): void {
    if (this.token.cancelled) throw CANCELLED;
  }

  private async videoStep(draft: Draft, plan: ExportPlan, paths: OutputPaths): Promise<void> {
    const coverPng = draft.cover ? await this.env.writeCoverPng(draft).catch(() => null) : null;
    if (coverPng) this.view.coverWritten();
    if (coverPng && draft.coverIntro) plan.intro = { path: coverPng, seconds: INTRO_SECONDS };
    const length = this.duration + (plan.intro?.seconds ?? 0);
    const r = await exportVideo(this.env, plan, (s) => this.report(VIDEO_WEIGHT, s / length), this.token);
    this.lastVideo = r;
    this.checkCancelled();
    if (r.code !== 0) throw new StepFailure(`视频导出失败：${lastLines(r.stderrTail)}`);
    this.produced.push(paths.video);
    if (coverPng) {
      const args = ['-hide_banner', '-y', '-i', coverPng, '-q:v', '2', paths.cover];
      const cover = await this.env.invoke('run_ffmpeg', { args });
      if (cover.code === 0) this.produced.push(paths.cover);
    }
    this.done += VIDEO_WEIGHT;
  }

  private async audioStep(draft: Draft, plan: ExportPlan, paths: OutputPaths): Promise<void> {
    const e = draft.export;
    const report = (s: number) => this.report(AUDIO_WEIGHT, s / this.duration);
    const r = await exportAudio(this.env, plan, paths.audio, e.audioFormat, e.audioFileKbps, e.audioFileRate, report);
    this.checkCancelled();
    if (r.code !== 0) throw new StepFailure(`音频导出失败：${lastLines(r.stderrTail)}`);
    this.produced.push(paths.audio);
    this.done += AUDIO_WEIGHT;
  }

  private async subtitleStep(draft: Draft, paths: OutputPaths): Promise<void> {
    const content = draft.export.subtitleFormat === 'srt' ? formatSrt(draft.cues) : formatCueText(draft.cues);
    await this.env.invoke('write_text', { path: paths.subtitles, content });
    this.produced.push(paths.subtitles);
  }

  private succeed(folder: string, seconds: number): void {
    this.progress = 1;
    this.view.progress(1, this.duration);
    this.doneTitle = '导出成功';
    this.view.outcome(true, this.doneTitle, `用时 ${formatDuration(seconds)}，保存在「${folder}」`, this.produced);
    this.setMode('done');
  }

  private async cleanUp(draft: Draft, paths: OutputPaths, folderExisted: boolean): Promise<void> {
    const e = draft.export;
    const partial = [...(e.video ? [paths.video] : []), ...(e.audio ? [paths.audio] : [])];
    for (const p of partial) {
      if (!this.produced.includes(p)) await this.env.invoke('remove_file', { path: p }).catch(() => {});
    }
    if (!folderExisted && this.produced.length === 0) {
      await this.env.invoke('remove_empty_dir', { path: paths.folder }).catch(() => {});
    }
  }

  private fail(err: unknown): void {
    if (this.token.cancelled) {
      this.setMode('form');
      if (!this.view.isOpen()) this.env.status(CANCELLED_STATUS);
      return;
    }
    this.doneTitle = '导出失败';
    const text = err instanceof StepFailure ? err.text : errorText(err);
    this.view.outcome(false, this.doneTitle, text, this.produced);
    this.setMode('done');
  }

  /** Stops the running export; FFmpeg is killed without waiting for it. */
  cancel(): Promise<void> {
    this.token.cancelled = true;
    return this.env.invoke('cancel_ffmpeg').then(
      () => {},
      () => {},
    );
  }
}
