// The cover dialog: a preview, the ways to choose a cover (the playhead's frame, a picture file,
// an imported picture), the intro switch and removal.
import { openDialog } from '../host';
import { baseName, formatClock, type Cover, type Draft } from '../model';
import { showStatus, store } from '../editor/frame';
import { editorViews } from '../editor/views';
import { dialogById, showModal } from '../shell/dialogs';
import { isTablet } from '../shell/platform';
import { chooseCover, onCoverPicture, renderCover } from './cover';

const PREVIEW_W = 480;
const PREVIEW_H = 270;

const MARKUP = `
<header class="dlg-head"><h2>封面</h2></header>
<div class="dlg-body cover-body">
  <canvas id="cover-preview" width="${PREVIEW_W}" height="${PREVIEW_H}"></canvas>
  <p id="cover-desc" class="cover-desc"></p>
  <div class="cover-choices">
    <button type="button" id="cover-frame" class="btn" title="用播放头所在的画面（含标题文字，不含字幕）">用播放头这一帧</button>
    <button type="button" id="cover-file" class="btn">选择图片…</button>
    <span id="cover-images" class="cover-images"></span>
  </div>
  <label class="cover-intro"><input type="checkbox" id="cover-intro"><span>导出时把封面放在视频开头（0.1 秒）</span></label>
  <p class="cover-note">导出时还会在视频旁边另存一张「名称-封面.jpg」，上传 B 站 / YouTube 时用。</p>
</div>
<footer class="dlg-foot">
  <button type="button" id="cover-remove" class="btn danger foot-left">不用封面</button>
  <button type="button" id="cover-done" class="btn primary">完成</button>
</footer>`;

/** "图片：name", "时间线 00:01:02.3 这一帧", or nothing. */
export function coverDescription(cover: Cover | undefined): string {
  if (!cover) return '';
  if (cover.source === 'image') return `图片：${baseName(cover.path)}`;
  return `时间线 ${formatClock(cover.time, true).slice(0, 10)} 这一帧`;
}

const el = <T extends HTMLElement>(id: string): T => document.getElementById(id) as T;

function drawEmpty(ctx: CanvasRenderingContext2D): void {
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, PREVIEW_W, PREVIEW_H);
  ctx.fillStyle = '#7d8590';
  ctx.font = '16px system-ui, sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText('还没有封面', PREVIEW_W / 2, PREVIEW_H / 2);
}

/** The preview: black, then the cover stretched over the canvas; the grey note without one. */
async function renderPreview(draft: Draft): Promise<void> {
  const ctx = el<HTMLCanvasElement>('cover-preview').getContext('2d');
  if (!ctx) return;
  const blob = await renderCover(draft).catch(() => null);
  if (!blob) return drawEmpty(ctx);
  const bitmap = await createImageBitmap(blob).catch(() => null);
  if (!bitmap) return drawEmpty(ctx);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, PREVIEW_W, PREVIEW_H);
  ctx.drawImage(bitmap, 0, 0, PREVIEW_W, PREVIEW_H);
}

function renderImageButtons(draft: Draft): void {
  const holder = el('cover-images');
  holder.replaceChildren(
    ...draft.materials
      .filter((m) => m.kind === 'image')
      .map((m) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'btn';
        b.textContent = `用「${m.name}」`;
        b.addEventListener('click', () => void chooseCover({ source: 'image', path: m.path }));
        return b;
      }),
  );
}

function render(): void {
  const draft = store.draft;
  el('cover-desc').textContent = coverDescription(draft.cover);
  el<HTMLInputElement>('cover-intro').checked = draft.coverIntro;
  el('cover-file').hidden = isTablet;
  renderImageButtons(draft);
  void renderPreview(draft);
}

let onClosed: (() => void) | null = null;

/** Opens the dialog; `closed` runs when it closes (the export dialog shows the new cover then). */
export function openCoverDialog(closed?: () => void): void {
  onClosed = closed ?? null;
  render();
  showModal(dialogById('dlg-cover'));
}

async function pickFile(): Promise<void> {
  const chosen = await openDialog({ filters: [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] });
  if (typeof chosen === 'string') await chooseCover({ source: 'image', path: chosen });
}

export function wireCoverDialog(): void {
  const dlg = dialogById('dlg-cover');
  dlg.innerHTML = MARKUP;
  el('cover-frame').addEventListener(
    'click',
    () => void chooseCover({ source: 'frame', time: editorViews.playhead() }),
  );
  el('cover-file').addEventListener('click', () => void pickFile().catch((e) => showStatus(String(e))));
  el('cover-intro').addEventListener('change', () => {
    const on = el<HTMLInputElement>('cover-intro').checked;
    store.commit('edit', (d) => void (d.coverIntro = on));
  });
  el('cover-remove').addEventListener('click', () => void chooseCover(null));
  el('cover-done').addEventListener('click', () => dlg.close());
  dlg.addEventListener('close', () => {
    const done = onClosed;
    onClosed = null;
    done?.();
  });
  onCoverPicture(() => dlg.open && render());
}
