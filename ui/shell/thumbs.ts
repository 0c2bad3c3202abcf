// The picture of a draft in a list: its cover, else the first picture on its visual track.
import { convertFileSrc, invoke } from '../host';
import { joinPath, type DraftSummary } from '../model';

/** The picture of a folder's row, in the library and in the cloud. */
export const FOLDER_PICTURE =
  '<svg class="row-folder" viewBox="0 0 40 32" aria-hidden="true"><path d="M3 6.5A2.5 2.5 0 0 1 5.5 4h9.2l3.3 3.4h16.5A2.5 2.5 0 0 1 37 9.9v16.6a2.5 2.5 0 0 1-2.5 2.5h-29A2.5 2.5 0 0 1 3 26.5z"/></svg>';

function setThumb(thumb: HTMLElement, src: string): void {
  const img = new Image();
  img.alt = '';
  img.onload = () => thumb.replaceChildren(img);
  img.src = src;
}

/** Fills `thumb` once the picture has loaded; it stays as it is when there is none. */
export function showDraftThumb(
  thumb: HTMLElement,
  dir: string,
  look: Pick<DraftSummary, 'cover' | 'thumb'>,
  coverOnly = false,
): void {
  if (look.cover) {
    void invoke('read_file', { path: joinPath(dir, 'cover.png') })
      .then((bytes) => setThumb(thumb, URL.createObjectURL(new Blob([bytes], { type: 'image/png' }))))
      .catch(() => undefined);
    return;
  }
  if (coverOnly) return;
  if (look.thumb !== null) setThumb(thumb, convertFileSrc(look.thumb));
}

type Look = Pick<DraftSummary, 'cover' | 'thumb'>;

/**
 * Pictures shown once their box comes near the screen. `reset` forgets the boxes of a list that
 * was replaced.
 */
export function lazyThumbs(): {
  show(thumb: HTMLElement, dir: string, look: Look, coverOnly: boolean): void;
  reset(): void;
} {
  const waiting = new WeakMap<Element, () => void>();
  const observer =
    typeof IntersectionObserver === 'undefined'
      ? null
      : new IntersectionObserver(
          (seen) => {
            for (const s of seen) {
              if (!s.isIntersecting) continue;
              observer!.unobserve(s.target);
              waiting.get(s.target)?.();
              waiting.delete(s.target);
            }
          },
          { rootMargin: '300px 0px' },
        );
  return {
    show(thumb, dir, look, coverOnly) {
      if (!look.cover && (coverOnly || look.thumb === null)) return;
      const load = (): void => showDraftThumb(thumb, dir, look, coverOnly);
      if (!observer) return load();
      waiting.set(thumb, load);
      observer.observe(thumb);
    },
    reset() {
      observer?.disconnect();
    },
  };
}
