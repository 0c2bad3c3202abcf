import './style.css';
import { boot, type BootHooks } from './shell/boot';
import { wireLegal } from './home/legal';
import {
  chooseLibraryLocation,
  findLocalDraft,
  redrawLibrary,
  refreshLibrary,
  setCloudAnnotation,
  setUploadHandler,
  wireLibrary,
} from './home/library';
import { openEditor, store, wireEditor } from './editor/frame';
import { wireMaterials } from './materials/wire';
import { loadAuth, refreshCloud, renderSpaces, wireCloud } from './cloud';
import { setEditorAccess } from './cloud/transfer/queue';
import { wireTimeline } from './timeline/wire';
import { player, wirePlayback } from './playback/wire';
import { wireCues } from './cues/wire';
import { wireCover } from './cover/cover';
import { wireCoverDialog } from './cover/dialog';
import { wireExport } from './export/wire';
import { wireInspector } from './inspector/wire';
import { loadEmbeddedFont } from './model';

// The feature modules plug into the start here, each through its hook of `BootHooks`:
//   home page    wireLegal (the side bar's legal block)
//   library      wireLibrary, refreshLibrary, findLocalDraft, and for the cloud pages
//                setUploadHandler, setCloudAnnotation, redrawLibrary, chooseLibraryLocation
//                (they reach them as CloudCallbacks)
//   editor       openEditor, wireEditor (and registerCloseGuard for a close in the editor),
//                wireTimeline, wirePlayback (the player, the stage, the transport bar),
//                wireMaterials, wireCues, wireCover, wireInspector, wireCoverDialog, wireExport
//   cloud        wireCloud, refreshCloud, renderSpaces, restoreSignIn; the transfer queue hears
//                `transfer-progress` from its first task on, and sees the editor's store
//                through setEditorAccess
//   font         loadEmbeddedFont (the embedded calligraphy face, from the model)
//   self-test    runSelfTest, loaded only when `selftest_config` answers
const hooks: BootHooks = {
  wireLegal,
  openEditor,
  wireEditor: () => {
    wireEditor();
    // Transfers save the open draft before an upload and refuse to download over it.
    setEditorAccess(store);
    wireTimeline(() => player.refresh());
    wirePlayback();
    wireMaterials();
    wireCues();
    wireCover();
    wireInspector();
    wireCoverDialog();
    wireExport();
  },
  wireLibrary,
  refreshLibrary: () => refreshLibrary(),
  findLocalDraft,
  wireCloud,
  refreshCloud,
  renderSpaces,
  restoreSignIn: async () => {
    await loadAuth();
  },
  setUploadHandler,
  setCloudAnnotation,
  redrawLibrary,
  chooseLibraryLocation,
  loadEmbeddedFont: async () => {
    await loadEmbeddedFont();
  },
  runSelfTest: async (config) => {
    const { runSelfTest } = await import('./selftest/run');
    await runSelfTest(config);
  },
};

function start(): void {
  boot(hooks).catch((err) => console.error('start failed', err));
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
