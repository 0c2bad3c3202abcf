// The picture of a draft in a list: its cover, else the first picture on its visual track.
import { convertFileSrc, invoke } from '../host';
import { joinPath, type Draft } from '../model';

function setThumb(thumb: HTMLElement, src: string): void {
  const img = new Image();
  img.alt = '';
  img.onload = () => thumb.replaceChildren(img);
  img.src = src;
}

/** Fills `thumb` once the picture has loaded; it stays as it is when there is none. */
export function showDraftThumb(thumb: HTMLElement, dir: string, draft: Draft, coverOnly = false): void {
  if (draft.cover) {
    void invoke('read_file', { path: joinPath(dir, 'cover.png') })
      .then((bytes) => setThumb(thumb, URL.createObjectURL(new Blob([bytes], { type: 'image/png' }))))
      .catch(() => undefined);
    return;
  }
  if (coverOnly) return;
  const used = new Set(draft.visual.map((c) => c.materialId));
  const image = draft.materials.find((m) => m.kind === 'image' && used.has(m.id));
  if (image) setThumb(thumb, convertFileSrc(image.path));
}
