// The picture of a draft in a list: its cover, else the first picture on its visual track.
import { convertFileSrc, invoke } from '../host';
import { joinPath, type DraftSummary } from '../model';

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
