import './style.css';
import { boot, type BootHooks } from './home/boot';
import { findLocalDraft, refreshLibrary, wireLibrary } from './home/library';
import { openEditor, wireEditor } from './editor/frame';
import { invoke } from './host';
import { loadAuth, refreshCloud, renderSpaces, wireCloud } from './cloud';
import { loadEmbeddedFont, setInvoke } from './model';

// The feature modules plug into the start here, each through its hook of `BootHooks`:
//   library      wireLibrary, refreshLibrary, findLocalDraft
//   editor       openEditor, wireEditor (and registerCloseGuard for a close in the editor)
//   cloud        wireCloud, refreshCloud, renderSpaces, restoreSignIn; its `transfer-progress`
//                listener is registered when its module loads, before boot runs
//   font         loadEmbeddedFont (the embedded calligraphy face, from the model)
//   self-test    runSelfTest, loaded only when `selftest_config` answers
const hooks: BootHooks = {
  openEditor,
  wireEditor,
  wireLibrary,
  refreshLibrary: () => refreshLibrary(),
  findLocalDraft,
  wireCloud,
  refreshCloud,
  renderSpaces,
  restoreSignIn: async () => {
    await loadAuth();
  },
  loadEmbeddedFont: async () => {
    await loadEmbeddedFont();
  },
};

function start(): void {
  // The draft model reaches the host through the page bridge.
  setInvoke(invoke);
  boot(hooks).catch((err) => console.error('start failed', err));
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
