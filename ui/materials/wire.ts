// Plugs the materials into the editor page: the panel, the import button, file drops on the
// window, the timeline they place onto, and the missing set the export checks.
import { messageDialog, on, openDialog, type DragFiles } from '../host';
import type { Material } from '../model';
import { selection, showStatus, store } from '../editor/frame';
import type { ChangeKind } from '../editor/store';
import { editorViews } from '../editor/views';
import { chooseCover } from '../cover/cover';
import { importSubtitleFile } from '../cues/wire';
import { exportHooks } from '../export/wire';
import { timeline as timelineView } from '../timeline/view';
import { currentPage } from '../shell/pages';
import {
  checkMissingMaterials,
  chooseAndImport,
  importFiles,
  missing,
  placeAndSelect,
  relinkMaterial,
  removeMaterial,
  type MaterialsEnv,
} from './ops';
import { renderPanel, type PanelActions } from './panel';

export const materialsEnv: MaterialsEnv = {
  store,
  selection,
  timeline: timelineView,
  status: showStatus,
  setCover: (cover) => chooseCover(cover, false),
  openDialog,
  messageDialog,
  // The cue views own subtitle import: the replace question, the repair, the tab and the zoom.
  importSubtitles: importSubtitleFile,
  refreshStage: () => editorViews.notify('layout'),
  renderPanel: () => renderMaterials(),
};

const actions: PanelActions = {
  add: (m: Material) => placeAndSelect(materialsEnv, m),
  remove: (m: Material) => removeMaterial(store, m.id),
  relink: (m: Material) => void relinkMaterial(materialsEnv, m),
  drop: (m: Material, x: number, y: number) => {
    const target = timelineView.dropTarget(x, y);
    if (target) placeAndSelect(materialsEnv, m, target.t);
  },
};

export function renderMaterials(): void {
  const container = document.getElementById('materials');
  if (container) renderPanel(container, store.draft, missing.ids, actions);
}

/** The host reports the pointer of a drop in physical pixels of the window's content area. */
function onDrop(event: Partial<DragFiles>): void {
  if (currentPage() !== 'editor') return;
  const paths = Array.isArray(event.paths) ? event.paths.filter((p): p is string => typeof p === 'string') : [];
  if (paths.length === 0) return;
  const ratio = window.devicePixelRatio || 1;
  const x = Number(event.x);
  const y = Number(event.y);
  const at = Number.isFinite(x) && Number.isFinite(y) ? { x: x / ratio, y: y / ratio } : undefined;
  void importFiles(materialsEnv, paths, at);
}

function afterChange(kind: ChangeKind): void {
  if (kind === 'edit') return;
  // A newly opened draft shows no marks until its own files have been asked about.
  if (kind === 'load') missing.ids = new Set();
  renderMaterials();
  // Undo can take a relink back; the missing marks follow the paths the draft now holds.
  if (kind === 'undo') void checkMissingMaterials(materialsEnv);
}

/** Wires the panel once at start. */
export function wireMaterials(): void {
  exportHooks.missingMaterials = () =>
    new Map(store.draft.materials.filter((m) => missing.ids.has(m.id)).map((m) => [m.id, m.name]));
  editorViews.register({
    name: 'materials',
    lists: afterChange,
    afterOpen: () => void checkMissingMaterials(materialsEnv),
  });
  document.getElementById('btn-import')?.addEventListener('click', () => void chooseAndImport(materialsEnv));
  on('drag-drop', (event) => onDrop(event ?? {}));
}
