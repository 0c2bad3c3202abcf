// Plugs the timeline view into the editor page: the canvas, the zoom controls of the toolbar,
// the zoom keys, the playhead the commands act at, and a fresh view for each opened draft.
import { provideCommand } from '../editor/commands';
import { selection, showStatus, store } from '../editor/frame';
import { editorViews } from '../editor/views';
import { isTablet } from '../shell/platform';
import { timeline } from './view';

export const ZOOM_STEP = 1.5;

const el = <T extends HTMLElement>(id: string): T | null => document.getElementById(id) as T | null;

function wireZoomControls(slider: HTMLInputElement | null): void {
  el('tl-proof')?.addEventListener('click', () => timeline.zoomForProofread());
  el('tl-fit')?.addEventListener('click', () => timeline.zoomToFit());
  el('tl-zoom-out')?.addEventListener('click', () => timeline.zoom(1 / ZOOM_STEP));
  el('tl-zoom-in')?.addEventListener('click', () => timeline.zoom(ZOOM_STEP));
  slider?.addEventListener('input', () => timeline.setZoomFrac(Number(slider.value) / 1000));
  provideCommand('zoom-in', () => timeline.zoom(ZOOM_STEP));
  provideCommand('zoom-out', () => timeline.zoom(1 / ZOOM_STEP));
}

export function wireTimeline(refreshStage?: () => void): void {
  const canvas = el<HTMLCanvasElement>('timeline');
  if (!canvas) return;
  const slider = el<HTMLInputElement>('tl-zoom');
  timeline.attach(canvas, { store, selection, status: showStatus, slider, refreshStage });
  if (isTablet) timeline.setIpadMode(true);
  wireZoomControls(slider);
  editorViews.register({
    name: 'timeline',
    beforeLoad: () => timeline.playhead.seek(0),
    afterLoad: () => timeline.reset(),
    timeline: () => timeline.request(),
  });
}
