// The materials' host side: probing and importing files, waveforms, relinking, the missing set
// and removal. Everything the page around it provides arrives through `MaterialsEnv`.
import { invoke } from '../host';
import type { MessageDialogOptions, OpenDialogOptions } from '../host';
import { baseName, newId } from '../model';
import type { Cover, Material } from '../model';
import type { SelectionState } from '../editor/selection';
import { errorText, type DraftStore } from '../editor/store';
import { placeMaterial } from '../editor/timeline-ops';
import { lockMessage } from '../editor/tracks';
import type { TrackKind } from '../editor/tracks';
import {
  MSG_CHECKING,
  MSG_NO_FILE,
  MSG_READING,
  MSG_RELINKED,
  MSG_UNSUPPORTED,
  NO,
  RELINK_TITLE,
  YES,
  carriesSound,
  importFilter,
  importedMessage,
  isMaterialUsed,
  materialFromProbe,
  materialsToPlace,
  mediaKind,
  relinkFilters,
  relinkQuestion,
  splitImportPaths,
  unsupportedMessage,
} from './rules';

/** What the materials need from the timeline view. */
export interface TimelineSeam {
  /** The track and time under a point in page coordinates, or null off the tracks. */
  dropTarget(clientX: number, clientY: number): { kind: TrackKind; t: number } | null;
  zoomToFit(): void;
  /** A waveform file has just been written: read it again (all materials when no id). */
  reloadWaves(materialId?: string): void;
}

export interface MaterialsEnv {
  store: DraftStore;
  selection: SelectionState;
  timeline: TimelineSeam;
  status(text: string): void;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  /** The native message dialog: the chosen button's text, or null. */
  messageDialog(options: MessageDialogOptions): Promise<string | null>;
  /** Makes the record the draft's cover (one step) and renders it, without a message. */
  setCover(cover: Cover): Promise<void>;
  /** The subtitle import, given the first subtitle file of a batch. */
  importSubtitles(path: string): Promise<void>;
  /** The stage shows or skips materials by the missing set. */
  refreshStage(): void;
  /** Draws the panel again (the missing set changed). */
  renderPanel(): void;
}

/** A probe failure: the text the user reads for this file. */
export class ProbeError extends Error {}

/** The material record of one file, or a `ProbeError` with the user's text. */
export async function probeMaterial(path: string): Promise<Material> {
  if (!mediaKind(path)) throw new ProbeError(MSG_UNSUPPORTED + baseName(path));
  const info = await hostCall(() => invoke('file_info', { path }));
  if (!info.exists) throw new ProbeError(MSG_NO_FILE + path);
  const report = await hostCall(() => invoke('probe', { path }));
  const material = materialFromProbe({ id: newId(), path, size: info.size, report });
  if (!material) throw new ProbeError(MSG_UNSUPPORTED + baseName(path));
  return material;
}

async function hostCall<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (err) {
    // ffprobe's own messages end with a line break; the status line shows one line per file.
    throw new ProbeError(errorText(err).trim());
  }
}

export interface ImportResult {
  added: Material[];
  errors: string[];
}

/**
 * Probes each new path in order (known paths give their existing material), records the new
 * materials in one history step, then makes their waveforms in the background.
 */
export async function importMaterials(
  store: DraftStore,
  paths: readonly string[],
  onWaveform: (materialId: string) => void,
): Promise<ImportResult> {
  const result: ImportResult = { added: [], errors: [] };
  const fresh: Material[] = [];
  const openAtStart = openDraftKey(store);
  for (const path of paths) {
    const known = store.draft.materials.find((m) => m.path === path) ?? fresh.find((m) => m.path === path);
    if (known) {
      result.added.push(known);
      continue;
    }
    try {
      const material = await probeMaterial(path);
      fresh.push(material);
      result.added.push(material);
    } catch (err) {
      result.errors.push(errorText(err));
    }
  }
  // A draft closed or replaced while probing must not receive this batch.
  if (openDraftKey(store) !== openAtStart) return { added: [], errors: result.errors };
  if (fresh.length > 0) store.commit('structure', (d) => void d.materials.push(...fresh));
  for (const material of fresh.filter(carriesSound)) {
    void requestWaveform(store, material.id).then(() => onWaveform(material.id));
  }
  return result;
}

// Undo and redo replace the draft object but not the draft: only another open draft counts.
function openDraftKey(store: DraftStore): string {
  return `${store.dir}\n${store.draft.id}`;
}

/** Writes the material's waveform file; a failure leaves the timeline without one. */
export async function requestWaveform(store: DraftStore, materialId: string): Promise<void> {
  const material = store.draft.materials.find((m) => m.id === materialId);
  if (!material || material.path === '') return;
  try {
    await invoke('waveform', { path: material.path, out: store.waveformPath(materialId) });
  } catch {
    // No waveform is drawn for this material; nothing else depends on it.
  }
}

/** Places the material at t (or its track's end), selects the clip, or says the track is locked. */
export function placeAndSelect(env: MaterialsEnv, material: Material, t?: number): void {
  const placed = placeMaterial(env.store, material, t);
  if (placed) env.selection.set(placed);
  else env.status(lockMessage(material.kind === 'audio' ? 'audio' : 'visual'));
}

/** The editor's import flow for chosen or dropped files; `at` is a drop point in page pixels. */
export async function importFiles(
  env: MaterialsEnv,
  paths: readonly string[],
  at?: { x: number; y: number },
): Promise<void> {
  const split = splitImportPaths(paths);
  if (split.media.length > 0) await importMedia(env, split.media, at);
  if (split.subtitles.length > 0) await env.importSubtitles(split.subtitles[0]!);
  if (split.other.length > 0) env.status(unsupportedMessage(split.other));
}

async function importMedia(env: MaterialsEnv, paths: readonly string[], at?: { x: number; y: number }): Promise<void> {
  const { store } = env;
  env.status(MSG_READING);
  const { added, errors } = await importMaterials(store, paths, (id) => env.timeline.reloadWaves(id));
  env.status(errors.length > 0 ? errors.join('；') : importedMessage(added.length));
  const toPlace = materialsToPlace(store.draft, added);
  const t = at ? env.timeline.dropTarget(at.x, at.y)?.t : undefined;
  for (const material of toPlace) placeAndSelect(env, material, t);
  const cover = toPlace.find((m) => m.kind === 'image');
  if (!store.draft.cover && cover) void env.setCover({ source: 'image', path: cover.path });
  if (toPlace.length > 0) env.timeline.zoomToFit();
}

/** The import button: the native dialog for any number of media files. */
export async function chooseAndImport(env: MaterialsEnv): Promise<void> {
  const chosen = await env.openDialog({ multiple: true, filters: [importFilter()] });
  const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
  if (paths.length > 0) await importFiles(env, paths);
}

/** Recomputes the missing set: every material's file is asked about at once. */
export async function findMissing(materials: readonly Material[]): Promise<Set<string>> {
  const present = await Promise.all(
    materials.map(async (m) => {
      if (m.path === '') return false;
      try {
        return (await invoke('file_info', { path: m.path })).exists;
      } catch {
        return false;
      }
    }),
  );
  return new Set(materials.filter((_, i) => !present[i]).map((m) => m.id));
}

/** The missing materials of the open draft; read by the panel, the stage and the export. */
export const missing = { ids: new Set<string>() };

let missingRound = 0;

export async function checkMissingMaterials(env: MaterialsEnv): Promise<void> {
  const round = ++missingRound;
  const open = openDraftKey(env.store);
  const ids = await findMissing(env.store.draft.materials);
  // Only the latest question counts, and only for the draft that is still open.
  if (round !== missingRound || openDraftKey(env.store) !== open) return;
  missing.ids = ids;
  env.renderPanel();
}

/** Points a material at a file on this machine, asking first when its content differs. */
export async function relinkMaterial(env: MaterialsEnv, material: Material): Promise<void> {
  const chosen = await env.openDialog({ multiple: false, filters: relinkFilters(material) });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!path) return;
  try {
    const info = await invoke('file_info', { path });
    if (!info.exists) return env.status(MSG_NO_FILE + path);
    let md5: string | undefined;
    if (material.md5) {
      env.status(MSG_CHECKING);
      const digest = await invoke('file_md5', { path });
      if (digest !== material.md5) {
        const answer = await env.messageDialog({
          title: RELINK_TITLE,
          message: relinkQuestion(path, material),
          kind: 'warning',
          buttons: [YES, NO],
        });
        if (answer !== YES) return;
        md5 = digest;
      }
    }
    const id = material.id;
    env.store.commit('structure', (d) => {
      const target = d.materials.find((m) => m.id === id);
      if (!target) return;
      target.path = path;
      target.size = info.size;
      if (md5 !== undefined) target.md5 = md5;
    });
  } catch (err) {
    return env.status(errorText(err));
  }
  await checkMissingMaterials(env);
  env.refreshStage();
  env.status(MSG_RELINKED + baseName(path));
}

/** Removes a material no clip uses, in one history step. */
export function removeMaterial(store: DraftStore, materialId: string): void {
  if (isMaterialUsed(store.draft, materialId)) return;
  if (!store.draft.materials.some((m) => m.id === materialId)) return;
  store.commit('structure', (d) => {
    d.materials = d.materials.filter((m) => m.id !== materialId);
  });
}
