import { invoke } from '../host';
import type { LibraryEntry } from '../model';
import { adaptToPlatform } from './adapt';
import { handleCloseRequests } from './closing';
import { wireDataClose } from './dialogs';
import { selectView, showPage, wireNavigation, type ViewName } from './pages';
import type { Location } from './locations';
import { isTablet } from './platform';
import { privacyGate } from './privacy';

/** A local draft, as the library hands it to the editor. */
export interface DraftHandle {
  dir: string;
}

/** Opens a draft in the editor; `onLeave` runs when the user is back on the home page. */
export type OpenEditor = (entry: DraftHandle, onLeave: () => void) => void | Promise<void>;

/** Opens a draft from the library or the cloud pages; the library refreshes on the way back. */
export type OpenDraft = (entry: DraftHandle) => Promise<void>;

/**
 * What the feature modules contribute to the start. Each is optional so the document starts with
 * whatever modules the build holds; boot calls them in its fixed order.
 */
export interface BootHooks {
  /** The home page's legal block (policy viewer, filing query). */
  wireLegal?(): void;
  /** The editor's entry point, handed to the library and the cloud pages. */
  openEditor?: OpenEditor;
  wireLibrary?(openDraft: OpenDraft): void;
  refreshLibrary?(): Promise<void>;
  /** Re-lists the local drafts and returns the one stored in `dir`, if any. */
  findLocalDraft?(dir: string): Promise<DraftHandle | undefined>;
  setUploadHandler?(fn: UploadHandler): void;
  setCloudAnnotation?(fn: CloudAnnotation): void;
  /** Redraws the library from what it holds, without reading the disk. */
  redrawLibrary?(): void;
  chooseLibraryLocation?: ChooseLibraryLocation;
  wireEditor?(): void;
  wireCloud?(callbacks: CloudCallbacks): void;
  refreshCloud?(): Promise<void>;
  /** Redraws the spaces list so that the current space is marked only in the cloud view. */
  renderSpaces?(): void;
  loadEmbeddedFont?(): Promise<void>;
  /** Takes over the whole start when the host names a self-test configuration. */
  runSelfTest?(config: unknown): Promise<void>;
  restoreSignIn?(): Promise<void>;
}

/** The library's upload entry: the cloud pages' flow for one local draft; `done` refreshes. */
export type UploadHandler = (entry: LibraryEntry, done: () => void) => void;

/** The cloud column of a linked local draft's row, or nothing. */
export type CloudAnnotation = (entry: LibraryEntry) => Node | null;

/** The library's move chooser: a location (root or folder id), or nothing when cancelled. */
export type ChooseLibraryLocation = (
  initial: Location,
  ban?: ReadonlySet<string>,
) => Promise<{ location: Location } | undefined>;

/** What the cloud pages get from the rest of the application, so they never import a page. */
export interface CloudCallbacks {
  openLocalDraft(dir: string): Promise<void>;
  localDraftsChanged(): void;
  /** From then on the library's row menu offers "上传云空间". */
  setUploadHandler(fn: UploadHandler): void;
  /** From then on linked drafts show their cloud side; `redrawLocal` draws them again. */
  setCloudAnnotation(fn: CloudAnnotation): void;
  redrawLocal(): void;
  chooseLibraryLocation: ChooseLibraryLocation;
}

function logFailure(what: string): (err: unknown) => void {
  return (err) => console.warn(what, err);
}

function refreshLibrary(hooks: BootHooks): Promise<void> {
  return (hooks.refreshLibrary?.() ?? Promise.resolve()).catch(logFailure('library refresh failed'));
}

/** The parsed configuration; a text that is not JSON goes to the self-test as it is, to be reported. */
function selfTestConfig(text: string | null): unknown {
  if (typeof text !== 'string' || text.trim() === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** Starts the document: the steps run in this order and each waits for the one before. */
export async function boot(hooks: BootHooks = {}): Promise<void> {
  adaptToPlatform();
  handleCloseRequests();
  hooks.wireLegal?.();
  // The library's rows need no calligraphy face, so the home page does not wait for it; the
  // editor does.
  let fontReady: Promise<void> | undefined;
  const loadFont = () =>
    (fontReady ??= (hooks.loadEmbeddedFont?.() ?? Promise.resolve()).catch(() => {
      console.warn('内置柳公权字体加载失败');
    }));
  const openDraft: OpenDraft = async (entry) => {
    await loadFont();
    await hooks.openEditor?.(entry, () => void refreshLibrary(hooks));
  };
  hooks.wireLibrary?.(openDraft);
  hooks.wireEditor?.();
  wireDataClose(document);
  hooks.wireCloud?.({
    openLocalDraft: async (dir) => {
      const entry = await hooks.findLocalDraft?.(dir);
      if (entry) await openDraft(entry);
    },
    localDraftsChanged: () => void refreshLibrary(hooks),
    setUploadHandler: (fn) => hooks.setUploadHandler?.(fn),
    setCloudAnnotation: (fn) => hooks.setCloudAnnotation?.(fn),
    redrawLocal: () => hooks.redrawLibrary?.(),
    chooseLibraryLocation: (initial, ban) => hooks.chooseLibraryLocation?.(initial, ban) ?? Promise.resolve(undefined),
  });
  wireNavigation({
    refresh: (view: ViewName) =>
      view === 'local' ? refreshLibrary(hooks) : (hooks.refreshCloud?.() ?? Promise.resolve()),
    afterNavigate: () => hooks.renderSpaces?.(),
  });
  selectView('local');
  showPage('home');

  const selftest = await invoke('selftest_config').catch((err) => {
    console.warn('selftest_config failed', err);
    return null;
  });
  const config = selfTestConfig(selftest);
  if (config !== undefined && hooks.runSelfTest) {
    await loadFont();
    await hooks.runSelfTest(config);
    return;
  }
  await refreshLibrary(hooks);
  await loadFont();
  if (isTablet) await privacyGate();
  await hooks.restoreSignIn?.().catch(logFailure('sign-in restore failed'));
  document.body.dataset.booted = 'true';
}
