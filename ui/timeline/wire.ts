// Plugs the timeline view into the editor page: the canvas, the zoom commands and slider of the
// toolbar, the stage refresh after gestures, and a fresh view for each opened draft. The player
// answers the playhead and drives the timeline's (../playback/wire).
import { provideCommand } from '../editor/commands';
import { selection, showStatus, store } from '../editor/frame';
import { editorViews } from '../editor/views';
import { openCoverDialog } from '../cover/dialog';
import { isTablet } from '../shell/platform';
import { timeline } from './view';

export const ZOOM_STEP = 1.5;

const el = <T extends HTMLElement>(id: string): T | null => document.getElementById(id) as T | null;

function wireZoom(slider: HTMLInputElement | null): void {
  provideCommand('tl-proof', () => timeline.zoomForProofread());
  provideCommand('tl-fit', () => timeline.zoomToFit());
  provideCommand('zoom-in', () => timeline.zoom(ZOOM_STEP));
  provideCommand('zoom-out', () => timeline.zoom(1 / ZOOM_STEP));
  slider?.addEventListener('input', () => timeline.setZoomFrac(Number(slider.value) / 1000));
}

export function wireTimeline(refreshStage?: () => void): void {
  const canvas = el<HTMLCanvasElement>('timeline');
  if (!canvas) return;
  const slider = el<HTMLInputElement>('tl-zoom');
  // Tablets edit a double-tapped cue in the cue list, which the cue views hand over once wired.
  const editCueText = isTablet
    ? (id: string) => (timeline.onEditCueText ?? ((cue: string) => timeline.editCue(cue)))(id)
    : undefined;
  timeline.attach(canvas, {
    store,
    selection,
    status: showStatus,
    slider,
    refreshStage,
    editCover: () => openCoverDialog(),
    editCueText,
  });
  if (isTablet) timeline.setIpadMode(true);
  wireZoom(slider);
  editorViews.register({
    name: 'timeline',
    beforeLoad: () => timeline.playhead.seek(0),
    afterLoad: () => timeline.reset(),
    timeline: () => timeline.changed(),
  });
}
