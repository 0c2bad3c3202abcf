// The transfer list dialog with its tabs, the badge on "传输", the space-full dialog, and the redraws
// that keep both lists' tags in step with the queue.
import { confirmDialog, dialogById, showModal } from '../../shell';
import { counts, emptyTabText, stateKey, tabTasks, taskRow, quotaQuestion, type QuotaDetails } from '../flows-model';
import { setQuotaHandler, transferQueue } from '../transfer/queue';
import type { TransferTask } from '../transfer/types';
import { $, btn, el } from './dom';
import { cloud } from './state';

export interface TransferListContext {
  redrawWorks(): void;
  /** Redraws the local library's rows (their "传输中" tags). */
  redrawLocal(): void;
  showBin(spaceId: string): Promise<void>;
}

/** Faster progress is drawn at most this often; a change of any task's state at once. */
export const REDRAW_MS = 200;

let tab: 'up' | 'down' = 'up';
let lastDraw = 0;
let drawnKey = '';
let worksKey = '';
let ctx: TransferListContext;

function taskElement(t: TransferTask): HTMLElement {
  const r = taskRow(t);
  const row = el('div', `xrow ${t.state}`);
  const main = el('div', 'xrow-main');
  main.append(el('div', 'xrow-name', t.name));
  main.append(el('div', r.bad ? 'xrow-info bad' : 'xrow-info muted', r.info));
  const track = el('div', r.faded ? 'xbar faded' : 'xbar');
  const fill = el('div', 'xbar-fill');
  fill.style.width = `${(r.progress * 100).toFixed(1)}%`;
  track.appendChild(fill);
  main.appendChild(track);
  row.appendChild(main);
  if (r.cancellable) row.appendChild(btn('取消', 'btn slim xrow-cancel', () => transferQueue.cancel(t)));
  return row;
}

function drawBadge(): void {
  const n = counts(transferQueue.tasks());
  $('xfer-up-n').textContent = String(n.up);
  $('xfer-down-n').textContent = String(n.down);
  const badge = $('xfer-badge');
  badge.textContent = String(n.all);
  badge.hidden = n.all === 0;
}

export function drawTransfers(): void {
  const tasks = transferQueue.tasks();
  lastDraw = performance.now();
  drawnKey = stateKey(tasks);
  drawBadge();
  for (const b of document.querySelectorAll<HTMLElement>('[data-xtab]')) {
    b.classList.toggle('on', b.dataset.xtab === tab);
  }
  const list = $('xfer-list');
  const rows = tabTasks(tasks, tab);
  if (rows.length === 0) {
    const empty = el('div', 'xfer-empty');
    empty.append(el('div', 'xfer-glyph', '☁︎'), el('div', '', emptyTabText(tab)));
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...rows.map(taskElement));
}

export function openTransfers(which?: 'up' | 'down'): void {
  if (which) tab = which;
  showModal(dialogById('dlg-transfers'));
  drawTransfers();
}

// A change skipped for pacing is drawn when the pause ends, so that the last step before a long
// wait (a question, a slow answer) does not stay undrawn.
let trailing: number | null = null;

function drawSoon(): void {
  if (trailing !== null) return;
  const wait = Math.max(0, REDRAW_MS - (performance.now() - lastDraw));
  trailing = window.setTimeout(() => {
    trailing = null;
    drawTransfers();
  }, wait);
}

function onQueueChange(): void {
  const key = stateKey(transferQueue.tasks());
  if (performance.now() - lastDraw > REDRAW_MS || key !== drawnKey) drawTransfers();
  else drawSoon();
  if (key !== worksKey) {
    worksKey = key;
    if (cloud.current) ctx.redrawWorks();
    ctx.redrawLocal();
  }
}

async function spaceFull(spaceId: string, message: string, details: QuotaDetails): Promise<void> {
  const q = quotaQuestion(
    cloud.spaces.find((s) => s.id === spaceId),
    message,
    details,
  );
  const answer = await confirmDialog(q.title, q.desc, [
    ['知道了', 'ok'],
    ['打开回收站', 'bin'],
  ]);
  if (answer === 'bin') await ctx.showBin(spaceId);
}

export function wireTransfers(c: TransferListContext): void {
  ctx = c;
  for (const b of document.querySelectorAll<HTMLElement>('[data-xtab]')) {
    b.addEventListener('click', () => {
      tab = b.dataset.xtab === 'down' ? 'down' : 'up';
      drawTransfers();
    });
  }
  $('xfer-clear').addEventListener('click', () => transferQueue.clearFinished());
  transferQueue.subscribe(onQueueChange);
  setQuotaHandler((sid, message, details) => void spaceFull(sid, message, details));
  drawBadge();
}
