// The library's refresh timed inside the page, for the Chromium and the window benchmarks alike.
// Runs in the page: no imports.

export interface Drawn {
  painted: number;
  complete: number;
}

/**
 * A click on "本地草稿" refreshes the library (list, folder index, draw); timed to the frame after
 * the draw laid out and painted (a task queued from its animation-frame callback runs after it),
 * and to the table holding `total` drafts. `empty` first empties the table, as at the first draw.
 */
export function timeLibraryRefresh([empty, total]: readonly [boolean, number]): Promise<Drawn> {
  return new Promise<Drawn>((resolve) => {
    const body = document.getElementById('draft-rows')!;
    if (empty) body.replaceChildren();
    const t0 = performance.now();
    document.addEventListener(
      'library-drawn',
      () =>
        requestAnimationFrame(() =>
          setTimeout(() => {
            const painted = performance.now() - t0;
            const full = (): void => {
              if (body.querySelectorAll('tr[data-dir]').length < total) return void setTimeout(full, 4);
              requestAnimationFrame(() => setTimeout(() => resolve({ painted, complete: performance.now() - t0 })));
            };
            full();
          }),
        ),
      { once: true },
    );
    document.querySelector<HTMLElement>('[data-nav="local"]')!.click();
  });
}
