// The export dialog: the settings form bound to the draft's export record, the run card, the
// outcome card, and the title-bar buttons that bring a background export back into view.
import { baseName, draftDuration, formatClock, frameSize, type Draft, type ExportSettings } from '../model';
import { EXPORT_DIALOG_HTML, RESOLUTIONS } from './dialog-markup';
import { ExportJob, type JobEnv, type Mode } from './job';
import { exportFileName, resLabel, runCardPairs, summaryText } from './naming';
import { videoKbpsFor } from './plan';

/** The editor and shell pieces the dialog works with. */
export interface DialogDeps {
  draft(): Draft;
  commit(change: (d: Draft) => void, key?: string): void;
  status(text: string): void;
  leaveEditor(): void;
  editorShown(): boolean;
  videosDir(): Promise<string>;
  pickFolder(start: string): Promise<string | null>;
  /** The draft's cover picture address, or null when it has none or it cannot be read. */
  coverUrl(draft: Draft): Promise<string | null>;
  openCoverDialog(onClose: () => void): void;
  /** Called with true while a running export's dialog covers the stage, false once it does not. */
  stageCovered?(covered: boolean): void;
  /** The job's outside world; `status`, `rememberDir` etc. come from here too. */
  jobEnv: Omit<JobEnv, 'status'>;
}

const FILM_ICON =
  '<svg class="ex-ico" viewBox="0 0 16 16" aria-hidden="true"><rect x="2" y="3" width="12" height="10" rx="1.5"/><path d="M5 3v10M11 3v10M2 6h3M2 10h3M11 6h3M11 10h3"/></svg>';
const FILE_ICON =
  '<svg class="ex-ico" viewBox="0 0 16 16" aria-hidden="true"><path d="M4 1.5h5.5L13 5v9.5H4z"/><path d="M9.5 1.5V5H13"/></svg>';
const FOLDER_HINT = (name: string) => `会新建文件夹「${name}」，导出的文件都放在里面`;
const esc = (s: string): string =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

export class ExportDialog {
  readonly job: ExportJob;
  private dlg: HTMLDialogElement;

  constructor(
    private deps: DialogDeps,
    private doc: Document = document,
  ) {
    this.dlg = doc.getElementById('dlg-export') as HTMLDialogElement;
    this.dlg.innerHTML = EXPORT_DIALOG_HTML;
    this.job = new ExportJob({ ...deps.jobEnv, status: deps.status }, this.jobView());
    this.wire();
  }

  private el<T extends HTMLElement = HTMLElement>(id: string): T {
    return this.doc.getElementById(id) as T;
  }

  private input(id: string): HTMLInputElement {
    return this.el<HTMLInputElement>(id);
  }

  get isExporting(): boolean {
    return this.job.isExporting;
  }

  /** The export button of the editor. */
  async open(): Promise<void> {
    if (this.job.modeNow !== 'form') {
      if (!this.dlg.open) this.dlg.showModal();
      return this.updateBg();
    }
    const draft = this.deps.draft();
    if (draftDuration(draft) <= 0) return this.deps.status('时间线上还没有东西');
    this.el('ex-title-name').textContent = draft.name;
    this.input('ex-name').value = draft.name;
    this.setDir(await this.startDir(draft));
    this.fill(draft.export);
    this.input('ex-intro').checked = draft.coverIntro;
    this.refresh();
    this.updateHint();
    this.job.setMode('form');
    void this.showCover();
    if (!this.dlg.open) this.dlg.showModal();
    this.updateBg();
  }

  private async startDir(draft: Draft): Promise<string> {
    const last = draft.export.lastDir;
    if (last) {
      const info = await this.deps.jobEnv.invoke('file_info', { path: last }).catch(() => null);
      if (info?.exists) return last;
    }
    return this.deps.videosDir();
  }

  private setDir(dir: string): void {
    const node = this.el('ex-dir');
    node.textContent = dir;
    node.title = dir;
  }

  private async showCover(): Promise<void> {
    const draft = this.deps.draft();
    const url = draft.cover ? await this.deps.coverUrl(draft).catch(() => null) : null;
    const img = this.el<HTMLImageElement>('ex-cover');
    img.hidden = !url;
    this.el('ex-cover-empty').hidden = !!url;
    if (url) img.src = `${url}#${Date.now()}`;
  }

  /** Controls from the settings record. */
  private fill(e: ExportSettings): void {
    const set = (id: string, v: string | number | boolean) => {
      const node = this.input(id);
      if (typeof v === 'boolean') node.checked = v;
      else node.value = String(v);
    };
    set('ex-video', e.video);
    set('ex-res', e.res);
    set('ex-format', e.format);
    set('ex-fps', e.fps);
    set('ex-bitrate', e.bitrate);
    set('ex-codec', e.codec);
    set('ex-hw', e.hwEncode);
    set('ex-akbps', e.audioKbps);
    set('ex-arate', e.audioRate);
    set('ex-audio', e.audio);
    set('ex-afmt', e.audioFormat);
    set('ex-afile-kbps', e.audioFileKbps);
    set('ex-afile-rate', e.audioFileRate);
    set('ex-subs', e.subtitles);
    set('ex-sfmt', e.subtitleFormat);
  }

  /** The settings record the controls show, merged over the stored one. */
  private read(stored: ExportSettings): ExportSettings {
    const v = (id: string) => this.input(id).value;
    const n = (id: string) => Number(v(id));
    const codec = v('ex-codec') as ExportSettings['codec'];
    const typed = Math.round(Number(v('ex-vkbps')));
    return {
      ...stored,
      video: this.input('ex-video').checked,
      res: n('ex-res'),
      format: v('ex-format') as ExportSettings['format'],
      fps: n('ex-fps'),
      bitrate: v('ex-bitrate') as ExportSettings['bitrate'],
      videoKbps: Math.max(100, typed || stored.videoKbps),
      codec,
      hwEncode: codec === 'hevc' ? stored.hwEncode : this.input('ex-hw').checked,
      audioKbps: n('ex-akbps'),
      audioRate: n('ex-arate'),
      audio: this.input('ex-audio').checked,
      audioFormat: v('ex-afmt') as ExportSettings['audioFormat'],
      audioFileKbps: n('ex-afile-kbps'),
      audioFileRate: n('ex-afile-rate'),
      subtitles: this.input('ex-subs').checked,
      subtitleFormat: v('ex-sfmt') as ExportSettings['subtitleFormat'],
    };
  }

  private apply(): void {
    const next = this.read(this.deps.draft().export);
    this.deps.commit((d) => Object.assign(d.export, next), 'export-settings');
    this.refresh();
  }

  /** Everything derived from the settings: labels, enabled states, the estimate. */
  private refresh(): void {
    const draft = this.deps.draft();
    const e = draft.export;
    this.el('ex-res-btn').textContent = resLabel(e.res);
    const hevc = e.codec === 'hevc';
    const hw = this.input('ex-hw');
    hw.disabled = hevc;
    hw.checked = hevc || e.hwEncode;
    this.el('ex-hw-row').classList.toggle('dis', hevc);
    const kbps = this.input('ex-vkbps');
    kbps.disabled = e.bitrate !== 'custom';
    if (this.doc.activeElement !== kbps) kbps.value = String(videoKbpsFor(e));
    this.el('ex-afile-kbps-row').hidden = e.audioFormat === 'wav';
    const chosen: Record<string, boolean> = { video: e.video, audio: e.audio, subs: e.subtitles };
    for (const sec of this.dlg.querySelectorAll<HTMLElement>('.ex-sec')) {
      sec.classList.toggle('off', !chosen[sec.dataset.sec!]);
    }
    this.el('ex-info').innerHTML = `${FILM_ICON}${esc(summaryText(e, draftDuration(draft)))}`;
    this.el<HTMLButtonElement>('ex-go').disabled = !e.video && !e.audio && !e.subtitles;
  }

  private updateHint(): void {
    const text = this.input('ex-name').value;
    this.el('ex-title-name').textContent = text;
    this.el('ex-dir-hint').textContent = FOLDER_HINT(exportFileName(text));
  }

  private fillResMenu(): void {
    const draft = this.deps.draft();
    const current = draft.export.res;
    this.el('ex-res-menu').innerHTML = RESOLUTIONS.map((res) => {
      const { W, H } = frameSize(draft.ratio, res);
      return `<button type="button" data-res="${res}" class="${res === current ? 'on' : ''}"><b>${resLabel(res)}</b><span>${W}*${H}</span></button>`;
    }).join('');
  }

  private toggleResMenu(open: boolean): void {
    if (open) this.fillResMenu();
    this.el('ex-res-menu').hidden = !open;
    this.el('ex-res-btn').classList.toggle('open', open);
  }

  private wire(): void {
    const on = (id: string, type: string, fn: (e: Event) => void) => this.el(id).addEventListener(type, fn);
    const applied = [
      'ex-video', 'ex-format', 'ex-fps', 'ex-bitrate', 'ex-vkbps', 'ex-codec', 'ex-hw', 'ex-akbps', 'ex-arate',
      'ex-audio', 'ex-afmt', 'ex-afile-kbps', 'ex-afile-rate', 'ex-subs', 'ex-sfmt',
    ]; // prettier-ignore
    for (const id of applied) on(id, 'change', () => this.apply());
    on('ex-vkbps', 'input', () => this.apply());
    on('ex-name', 'input', () => this.updateHint());
    on('ex-dir-pick', 'click', () => void this.pickDir());
    on('ex-res-btn', 'click', () => this.toggleResMenu(this.el('ex-res-menu').hidden));
    on('ex-res-menu', 'click', (e) => this.chooseRes(e));
    this.dlg.addEventListener('pointerdown', (e) => {
      if (!(e.target as Element).closest?.('.ex-drop')) this.toggleResMenu(false);
    });
    for (const btn of this.dlg.querySelectorAll<HTMLButtonElement>('.ex-fold')) {
      btn.addEventListener('click', () => {
        const folded = btn.closest('.ex-sec')!.classList.toggle('folded');
        btn.textContent = folded ? '▼' : '▲';
      });
    }
    on('ex-intro', 'change', () => this.deps.commit((d) => void (d.coverIntro = this.input('ex-intro').checked)));
    on('ex-cover-edit', 'click', () =>
      this.deps.openCoverDialog(() => {
        if (!this.dlg.open) return;
        this.input('ex-intro').checked = this.deps.draft().coverIntro;
        void this.showCover();
      }),
    );
    on('ex-go', 'click', () => void this.start());
    on('ex-cancel', 'click', () => this.cancelButton());
    on('ex-hide', 'click', () => this.hide());
    on('ex-reveal', 'click', () => this.reveal());
    on('ex-open-dir', 'click', () => this.reveal());
    this.dlg.addEventListener('cancel', (e) => {
      if (this.job.isExporting) return e.preventDefault();
      if (this.job.modeNow === 'done') this.job.setMode('form');
    });
    this.dlg.addEventListener('close', () => this.updateBg());
    for (const bg of this.doc.querySelectorAll<HTMLElement>('.ex-bg')) {
      bg.addEventListener('click', () => {
        if (!this.dlg.open) this.dlg.showModal();
        this.updateBg();
      });
    }
  }

  private chooseRes(e: Event): void {
    const item = (e.target as Element).closest<HTMLElement>('[data-res]');
    if (!item) return;
    this.input('ex-res').value = item.dataset.res!;
    this.toggleResMenu(false);
    this.apply();
  }

  private async pickDir(): Promise<void> {
    const chosen = await this.deps.pickFolder(this.el('ex-dir').textContent ?? '');
    if (chosen) this.setDir(chosen);
  }

  private async start(): Promise<void> {
    const base = this.el('ex-dir').textContent ?? '';
    const name = exportFileName(this.input('ex-name').value);
    this.job.lastVideo = null;
    await this.job.start({ draft: this.deps.draft(), base, name });
    // Tests and benchmarks learn here that the job ended, and what the video command recorded.
    this.doc.dispatchEvent(new CustomEvent('export-finished', { detail: this.job.lastVideo }));
  }

  private cancelButton(): void {
    if (this.job.isExporting) {
      void this.job.cancel();
      this.el('ex-run-title').textContent = '正在取消…';
      return;
    }
    this.dlg.close();
    if (this.job.modeNow === 'done') this.job.setMode('form');
  }

  private hide(): void {
    this.dlg.close();
    this.updateBg();
    if (this.deps.editorShown()) this.deps.leaveEditor();
  }

  private reveal(): void {
    const first = this.job.produced[0];
    if (first) void this.deps.jobEnv.invoke('reveal_file', { path: first }).catch(() => undefined);
  }

  /** The exit guard while an export runs from the home page: true when the window may close. */
  async confirmQuit(ask: () => Promise<boolean>): Promise<boolean> {
    if (!(await ask())) return false;
    await this.job.cancel();
    return true;
  }

  private updateBg(): void {
    const mode = this.job.modeNow;
    this.deps.stageCovered?.(this.dlg.open && mode === 'run');
    const hidden = this.dlg.open || mode === 'form';
    for (const bg of this.doc.querySelectorAll<HTMLElement>('.ex-bg')) {
      bg.hidden = hidden;
      bg.textContent = mode === 'run' ? `导出中 ${Math.floor(this.job.progress * 100)}%` : this.job.doneTitle;
      bg.classList.toggle('bad', mode === 'done' && this.job.produced.length === 0);
    }
  }

  private jobView() {
    return {
      mode: (mode: Mode, produced: readonly string[]) => this.showMode(mode, produced),
      progress: (p: number, duration: number) => {
        this.el('ex-bar').style.width = `${p * 100}%`;
        this.el('ex-pct').textContent = `${(p * 100).toFixed(1)}%`;
        this.el('ex-pos').textContent = formatClock(p * duration);
        this.updateBg();
      },
      running: (title: string, draft: Draft, name: string, duration: number) => {
        this.el('ex-run-title').textContent = title;
        this.el('ex-run-info').innerHTML = runCardPairs(draft, name, duration)
          .map(([k, v]) => `<div><dt>${k}</dt><dd>：${esc(v)}</dd></div>`)
          .join('');
        this.el('ex-files').innerHTML = '';
      },
      coverWritten: () => void this.showCover(),
      outcome: (ok: boolean, title: string, message: string, produced: readonly string[]) => {
        this.el('ex-done-title').textContent = title;
        this.el('ex-done').classList.toggle('bad', !ok);
        this.el('ex-done-msg').textContent = message;
        this.el('ex-files').innerHTML = produced
          .map((p) => `<li>${FILE_ICON}<span class="ex-file-name">${esc(baseName(p))}</span></li>`)
          .join('');
      },
      isOpen: () => this.dlg.open,
    };
  }

  private showMode(mode: Mode, produced: readonly string[]): void {
    this.dlg.classList.remove('m-form', 'm-run', 'm-done');
    this.dlg.classList.add(`m-${mode}`);
    const show = (ids: string[], visible: boolean) => ids.forEach((id) => (this.el(id).hidden = !visible));
    show(['ex-form', 'ex-info', 'ex-go', 'ex-intro-row', 'ex-cover-edit'], mode === 'form');
    show(['ex-run', 'ex-prog', 'ex-hide'], mode === 'run');
    show(['ex-done'], mode === 'done');
    show(['ex-reveal', 'ex-open-dir'], mode === 'done' && produced.length > 0);
    this.el('ex-cancel').textContent = mode === 'form' ? '取消' : mode === 'run' ? '取消导出' : '关闭';
    this.updateBg();
  }
}
