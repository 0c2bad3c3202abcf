// The open draft's cover: choosing it, rendering it into cover.png, reading it back, and keeping
// cover.png in step with undo and redo. Whoever shows the picture (the timeline's cover box, the
// cover dialog) listens for it here.
import { invoke, writeFile } from '../host';
import { joinPath, type Cover, type Draft } from '../model';
import { editorViews } from '../editor/views';
import { timeline } from '../timeline/view';
import { showStatus, store } from '../editor/frame';
import { hostMediaLoader } from './media';
import { coverLayout, drawCover, type CoverContext, type CoverLayout } from './render';
import { composeOnHost, composedByHost } from './compose';

type PictureListener = (url: string | null) => void;
const listeners = new Set<PictureListener>();

/** Hears every new cover picture (or its removal); returns the unsubscribe. */
export function onCoverPicture(cb: PictureListener): () => void {
  listeners.add(cb);
  return () => listeners.delete(cb);
}

let shownUrl: string | null = null;

/** The object address of the picture now shown; the previous one is released. */
function show(blob: Blob | null): string | null {
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = blob ? URL.createObjectURL(blob) : null;
  for (const cb of [...listeners]) cb(shownUrl);
  return shownUrl;
}

const coverFile = (dir: string): string => joinPath(dir, 'cover.png');

/** A cover the page draws itself (pictures, no frame, a video reaching past the edges). */
async function drawnCover(layout: CoverLayout): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = layout.W;
  canvas.height = layout.H;
  await drawCover(canvas.getContext('2d') as CoverContext, layout, hostMediaLoader);
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject('toBlob 失败')), 'image/png'));
}

/** The cover as a PNG, written to `out` when given: by the host when it composed it, else from here. */
async function coverPng(layout: CoverLayout, out: string | null): Promise<Blob> {
  const box = composedByHost(layout);
  if (box) return composeOnHost(layout, box, out);
  const blob = await drawnCover(layout);
  if (out !== null) await writeFile(out, blob);
  return blob;
}

/** The cover of a draft as a PNG, or null when it has none. Rejects with the loading error. */
export async function renderCover(draft: Draft, cover: Cover | undefined = draft.cover): Promise<Blob | null> {
  const layout = coverLayout(draft, cover);
  return layout ? coverPng(layout, null) : null;
}

/** Renders the open draft's cover into its cover.png; the address of the new picture, or null. */
export async function writeCoverPng(): Promise<string | null> {
  const layout = coverLayout(store.draft);
  return layout ? show(await coverPng(layout, coverFile(store.dir))) : null;
}

/** The cover.png of a draft folder as an address to show, or null when it cannot be read. */
export async function readCoverUrl(dir: string): Promise<string | null> {
  try {
    const bytes = await invoke('read_file', { path: coverFile(dir) });
    return URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
  } catch {
    return null;
  }
}

/** Writes cover.png; a failure is told in the status line and counts as no picture. */
async function rewrite(): Promise<void> {
  try {
    if (!(await writeCoverPng())) show(null);
  } catch (err) {
    showStatus(typeof err === 'string' ? err : String(err));
    show(null);
  }
}

/** Sets or removes the cover (one step) and brings cover.png and its viewers up to date. */
export async function chooseCover(cover: Cover | null, announce = true): Promise<void> {
  store.commit('edit', (d) => {
    if (cover) d.cover = cover;
    else delete d.cover;
  });
  if (cover) await rewrite();
  else show(null);
  if (announce) showStatus(cover ? '封面已更新' : '已去掉封面');
}

let lastCover = '';

/** Undo and redo can bring a cover back or change it: cover.png follows, before the lists redraw. */
export function wireCover(): () => void {
  onCoverPicture((url) => timeline.setCover(url));
  return editorViews.register({
    name: 'cover',
    afterOpen: (draft) => {
      lastCover = JSON.stringify(draft.cover ?? null);
      void showStored(draft);
    },
    cover: (kind) => {
      const now = JSON.stringify(store.draft.cover ?? null);
      const changed = now !== lastCover;
      lastCover = now;
      if (changed && kind === 'undo') void (store.draft.cover ? rewrite() : show(null));
    },
  });
}

/** The cover.png already in the folder, shown without rendering it again. */
async function showStored(draft: Draft): Promise<void> {
  if (!draft.cover) return void show(null);
  try {
    const bytes = await invoke('read_file', { path: coverFile(store.dir) });
    show(new Blob([bytes], { type: 'image/png' }));
  } catch {
    show(null);
  }
}
