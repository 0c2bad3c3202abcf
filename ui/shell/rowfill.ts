// Long tables drawn in two steps: the rows that can be on the screen at once, then the rest in the
// frame after the first one is painted. The first frame then lays out a screenful instead of the
// whole table, and the table still ends up whole (Tab, find-in-page and lookups by name see every row).

/** No row of the lists is under this height, so this many pixels never need more rows. */
const MIN_ROW_PX = 40;

export type RowMaker = () => HTMLElement;

export interface RowFiller {
  /**
   * Replaces the rows of the body with the made ones; `whole` runs once every row is in. A later
   * call drops what an earlier one has still to add.
   */
  fill(rows: readonly RowMaker[], whole?: () => void): void;
}

// After the next frame is painted: a task queued from the frame's own callback could still run
// before its paint. A hidden page paints no frames, so it gets its rows at once.
function afterNextPaint(run: () => void): void {
  if (document.hidden) setTimeout(run, 0);
  else requestAnimationFrame(() => requestAnimationFrame(run));
}

// Rows held back from a table out of sight come back this long after it is shown, unless the
// refresh that showing it starts has drawn it afresh by then (a failed refresh draws nothing).
const GIVE_BACK_MS = 300;

/**
 * A filler of `body`, whose rows scroll inside `scroller`. While `view` is hidden the body keeps
 * only the rows of a screen: showing the view again then lays out a screenful, not the old table
 * that the refresh replaces at once.
 */
export function rowFiller(body: HTMLElement, scroller: HTMLElement, view?: HTMLElement): RowFiller {
  let generation = 0;
  // Kept from the scroll events: reading the offset while drawing would lay out the old table first.
  let top = scroller.scrollTop;
  scroller.addEventListener('scroll', () => (top = scroller.scrollTop), { passive: true });
  // The rows not in the body yet, and what runs once they are.
  let missing: (() => Node[]) | null = null;
  let whole: (() => void) | undefined;
  // Down to a screen below the one scrolled to, so that the offset survives the first step.
  const firstCount = (): number => Math.ceil((top + 2 * window.innerHeight) / MIN_ROW_PX);

  const complete = (mine: number): void => {
    if (mine !== generation || !missing) return;
    body.append(...missing());
    missing = null;
    whole?.();
  };
  const holdBack = (): void => {
    ++generation;
    const extra = [...body.children].slice(firstCount());
    const later = missing;
    for (const row of extra) row.remove();
    missing = extra.length > 0 || later ? () => [...extra, ...(later?.() ?? [])] : null;
  };
  if (view) {
    new MutationObserver(() => {
      if (view.hidden) return holdBack();
      const mine = generation;
      if (missing) setTimeout(() => complete(mine), GIVE_BACK_MS);
    }).observe(view, { attributes: true, attributeFilter: ['hidden'] });
  }
  return {
    fill(rows, done) {
      const mine = ++generation;
      const first = firstCount();
      body.replaceChildren(...rows.slice(0, first).map((make) => make()));
      whole = done;
      missing = first < rows.length ? () => rows.slice(first).map((make) => make()) : null;
      if (!missing) return done?.();
      if (!view?.hidden) afterNextPaint(() => complete(mine));
    },
  };
}

/** Copies of one parsed element: a long list built node by node costs several times more. */
export function cloner<T extends Element>(html: string): () => T {
  let model: T | null = null;
  return () => {
    if (!model) {
      const holder = document.createElement('template');
      holder.innerHTML = html;
      model = holder.content.firstElementChild as T;
    }
    return model.cloneNode(true) as T;
  };
}
