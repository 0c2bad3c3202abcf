import { documentBackSurface } from './dialogs';
import { registerBackHandler, runBack } from './back';
import { installKeyFilter } from './key-filter';
import { devMode, isTablet, ownWindowChrome, platform } from './platform';
import { applyShortcutLabels } from './shortcuts';
import { wireTitleBars } from './titlebar';
import { installContextMenuPolicy, installLongPress } from './touch';
import { buildWindowButtons } from './winctl';

declare global {
  interface Window {
    /** Called by the tablet shell for the system back gesture; true when it was consumed. */
    kvBack?: () => boolean;
  }
}

export { registerBackHandler };

/**
 * A file dropped anywhere must never replace the application with the file itself; the host
 * reports drops as events and the editor takes them from there.
 */
function keepDropsInPage(doc: Document): void {
  const stop = (e: DragEvent) => {
    if (e.dataTransfer?.types.includes('Files')) e.preventDefault();
  };
  doc.addEventListener('dragover', stop);
  doc.addEventListener('drop', stop);
}

/** Adapts the document to the platform, once, before anything else is wired. */
export function adaptToPlatform(doc: Document = document): void {
  doc.body.classList.add(platform);
  const saveState = doc.getElementById('save-state');
  if (isTablet) {
    doc.body.classList.add('tablet');
    const surface = documentBackSurface(doc); // starts watching which dialog opens last
    window.kvBack = () => runBack(surface);
    installLongPress(doc, platform === 'android');
    saveState?.removeAttribute('title');
  }
  applyShortcutLabels(doc);
  keepDropsInPage(doc);
  if (ownWindowChrome) {
    installKeyFilter(window, devMode);
    installContextMenuPolicy(doc);
    buildWindowButtons(doc);
    wireTitleBars(doc);
    if (saveState) saveState.title = '点右上角的 × 回到首页';
  }
}
