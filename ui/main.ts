import './style.css';
import { boot, type BootHooks } from './shell/boot';
import { wireLegal } from './home/legal';
import { findLocalDraft, refreshLibrary, wireLibrary } from './home/library';
import { openEditor, wireEditor } from './editor/frame';
import { wireTimeline } from './timeline/wire';
import { wireCues } from './cues/wire';
import { loadEmbeddedFont } from './model';

// The feature modules plug into the start here, each through its hook of `BootHooks`:
//   home page    wireLegal (the side bar's legal block)
//   library      wireLibrary, refreshLibrary, findLocalDraft
//   editor       openEditor, wireEditor (and registerCloseGuard for a close in the editor),
//                wireTimeline
//   cloud        wireCloud, refreshCloud, renderSpaces, restoreSignIn; its `transfer-progress`
//                listener is registered when its module loads, before boot runs
//   font         loadEmbeddedFont (the embedded calligraphy face, from the model)
//   self-test    runSelfTest, loaded only when `selftest_config` answers
const hooks: BootHooks = {
  wireLegal,
  openEditor,
  wireEditor: () => {
    wireEditor();
    wireTimeline();
    wireCues();
  },
  wireLibrary,
  refreshLibrary: () => refreshLibrary(),
  findLocalDraft,
  loadEmbeddedFont: async () => {
    await loadEmbeddedFont();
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
