// The main variant's pauses for outside screenshots: the timeline saved as pictures and the
// inspector as markup, a marker file before each pause, the snap guide while a clip end is dragged
// to the playhead, the cover dialog, and the way back to the home page.
import { appWindow, writeFile } from '../host';
import { clipEnd, joinPath } from '../model';
import { leaveEditor, selection, store } from '../editor/frame';
import { openCoverDialog } from '../cover/dialog';
import { player } from '../playback/wire';
import { headerWidth } from '../timeline/geometry';
import { timeline } from '../timeline/view';
import { mouse, timelinePoint } from './dom';
import { sleep, waitUntil, writeText } from './io';
import type { MainCtx } from './main';
import { errorMessage } from './runner';
import { MAIN } from './texts';

const GUIDE_AT = 3;
const DRAG_MOVES = 12;
const TITLE_END = 6;
const CLOSE_PX_PER_SEC = 60;
const PANEL_MS = 3000;

async function hold(ctx: MainCtx, marker: string, ms: number): Promise<void> {
  await writeText(joinPath(ctx.outDir, marker), '1');
  await sleep(ms);
}

function canvasPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('toBlob 失败'))), 'image/png'),
  );
}

async function saveTimeline(ctx: MainCtx, name: string): Promise<void> {
  timeline.draw();
  const canvas = document.getElementById('timeline') as HTMLCanvasElement;
  await writeFile(joinPath(ctx.outDir, name), await canvasPng(canvas));
}

async function saveInspector(ctx: MainCtx, name: string): Promise<void> {
  await sleep(100);
  const html = document.getElementById('inspector')?.innerHTML ?? '';
  await writeText(joinPath(ctx.outDir, `${name}.html`), html);
}

async function shots(ctx: MainCtx): Promise<void> {
  try {
    timeline.zoomToFit();
    await saveTimeline(ctx, 'timeline.png');
    timeline.zoom(8);
    await saveTimeline(ctx, 'timeline-zoom.png');
    timeline.zoomToFit();
  } catch (err) {
    ctx.run.check(false, MAIN.shot(errorMessage(err)));
  }
  const cue = store.draft.cues[0];
  if (cue) selection.set({ kind: 'cue', id: cue.id });
  await saveInspector(ctx, 'inspector_cue');
  const text = store.draft.texts[0];
  if (text) selection.set({ kind: 'text', id: text.id });
  await saveInspector(ctx, 'inspector_text');
  selection.clear();
}

/** Drags the title's end towards the playhead at 3 s, pausing while the guide shows. */
async function snapDrag(ctx: MainCtx, ms: number): Promise<void> {
  const { run } = ctx;
  const text = store.draft.texts[0];
  if (!text) throw new Error('没有文字片段');
  // A short title, seen close up: the end is dragged a few pixels past the playhead, and nothing
  // else that snaps lies that near.
  store.commit('edit', (d) => void (d.texts.find((t) => t.id === text.id)!.duration = TITLE_END));
  player.seek(GUIDE_AT);
  timeline.zoomToFit();
  timeline.zoom(CLOSE_PX_PER_SEC / timeline.viewport.pxPerSec, headerWidth(timeline.viewport));
  timeline.draw();
  const end = TITLE_END;
  const from = timelinePoint('text', end);
  from.x -= 1;
  const to = timelinePoint('text', GUIDE_AT);
  to.x += 4;
  mouse('pointerdown', from);
  for (let i = 1; i <= DRAG_MOVES; i++) {
    mouse('pointermove', { x: from.x + ((to.x - from.x) * i) / DRAG_MOVES, y: from.y });
    await sleep(16);
  }
  const guide = timeline.guide();
  const now = store.draft.texts.find((t) => t.id === text.id);
  const newEnd = now ? clipEnd(now) : NaN;
  run.check(
    guide === GUIDE_AT && Math.abs(newEnd - GUIDE_AT) < 1e-6,
    MAIN.snap(`导线 ${guide ?? '无'}，结尾 ${newEnd.toFixed(3)}`),
  );
  await hold(ctx, 'holding_guide', ms);
  mouse('pointerup', to, 0);
  await sleep(30);
  run.check(timeline.guide() === null, MAIN.guideGone);
  if (Math.abs(clipEnd(store.draft.texts[0]!) - end) > 1e-6) store.undo();
  store.undo();
  timeline.zoomToFit();
}

export async function holdSteps(ctx: MainCtx, ms: number): Promise<void> {
  const { run } = ctx;
  const open = { needs: ['openDraft'] };
  await run.step(
    'timelineShot',
    async () => {
      await shots(ctx);
      await hold(ctx, 'holding', ms);
    },
    open,
  );
  await run.step('snap', () => snapDrag(ctx, ms), { needs: ['title'] });
  await run.step(
    'coverShot',
    async () => {
      openCoverDialog();
      await sleep(300);
      await hold(ctx, 'holding_cover', ms);
      (document.getElementById('dlg-cover') as HTMLDialogElement | null)?.close();
    },
    open,
  );
  await run.step(
    'home',
    async () => {
      await leaveEditor();
      const restored = await waitUntil(async () => !(await appWindow.isMaximized()), PANEL_MS, '').then(
        () => true,
        () => false,
      );
      run.check(restored, MAIN.restored);
      await hold(ctx, 'holding2', ms);
    },
    open,
  );
}
