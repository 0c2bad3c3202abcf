// Page side of the cover benchmarks, shared by the browser-mode run (through ./play-harness.ts)
// and the run in the real window (./window-cover-driver.ts).
import type { Draft } from '../../ui/model';
import { renderCover, writeCoverPng } from '../../ui/cover/cover';
import { coverLayout, drawCover, type CoverContext } from '../../ui/cover/render';
import { pageMediaLoader } from '../../ui/cover/media';
import { store } from '../../ui/editor/frame';
import { COVER_STEP } from './cover-draft';

export const coverProbes = {
  /**
   * Milliseconds of `renderCover` alone, then of `writeCoverPng` (which renders the cover again and
   * writes cover.png in `dir`) with the cover's time moved on by COVER_STEP: not the frame just
   * decoded.
   */
  async cover(draft: Draft, dir: string): Promise<{ render: number; write: number }> {
    store.load({ dir, draft });
    let t0 = performance.now();
    await renderCover(draft);
    const render = performance.now() - t0;
    const cover = draft.cover;
    if (cover?.source === 'frame') store.draft.cover = { source: 'frame', time: cover.time + COVER_STEP };
    t0 = performance.now();
    await writeCoverPng();
    return { render, write: performance.now() - t0 };
  },

  /** Milliseconds of the same cover drawn with the frame of a media element, the reference. */
  async coverByElement(draft: Draft): Promise<number> {
    const t0 = performance.now();
    const layout = coverLayout(draft)!;
    const canvas = document.createElement('canvas');
    canvas.width = layout.W;
    canvas.height = layout.H;
    await drawCover(canvas.getContext('2d') as CoverContext, layout, pageMediaLoader);
    await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    return performance.now() - t0;
  },
};
