// Plugs the export dialog into the editor and the window: the export button, the close guard while
// an export runs from the home page, and the host services the job uses.
import { messageDialog, openDialog, videosDir } from '../host';
import { embeddedFontLoaded, joinPath } from '../model';
import { readCoverUrl, writeCoverPng } from '../cover/cover';
import { openCoverDialog } from '../cover/dialog';
import { registerCloseGuard } from '../shell/closing';
import { currentPage } from '../shell/pages';
import { leaveEditor, showStatus, store } from '../editor/frame';
import { player } from '../playback/wire';
import { ExportDialog } from './dialog';
import { pageExportEnv } from './env';

/** The materials panel registers its missing set (id → name) here. */
export const exportHooks = {
  missingMaterials: (): ReadonlyMap<string, string> => new Map(),
};

/** Renders cover.png for the export; its path, or null without a cover or when writing failed. */
async function coverPngPath(): Promise<string | null> {
  return (await writeCoverPng()) ? joinPath(store.dir, 'cover.png') : null;
}

let dialog: ExportDialog | null = null;

export function exportDialog(): ExportDialog | null {
  return dialog;
}

export function wireExport(): void {
  dialog = new ExportDialog({
    draft: () => store.draft,
    commit: (change, key) => store.commit('edit', change, key),
    status: showStatus,
    leaveEditor: () => void leaveEditor(),
    editorShown: () => currentPage() === 'editor',
    videosDir,
    pickFolder: async (start) => {
      const chosen = await openDialog({ directory: true, defaultPath: start, title: '选择文件夹' });
      return typeof chosen === 'string' ? chosen : null;
    },
    coverUrl: () => readCoverUrl(store.dir),
    openCoverDialog,
    stageCovered: (covered) => player.setQuiet(covered),
    jobEnv: {
      ...pageExportEnv(),
      missingMaterials: () => exportHooks.missingMaterials(),
      embeddedFontLoaded,
      confirmOverwrite: async (message) =>
        (await messageDialog({ kind: 'warning', title: '导出', message, buttons: ['覆盖', '取消'] })) === '覆盖',
      rememberDir: async (base) => {
        store.commit('edit', (d) => void (d.export.lastDir = base));
        // The save reports its own failure, and the export does not need it on disk: the export
        // starts without waiting for the write.
        void store.save();
      },
      writeCoverPng: coverPngPath,
    },
  });
  const button = document.getElementById('btn-export') as HTMLButtonElement;
  button.disabled = false;
  button.addEventListener('click', () => void dialog?.open());
  registerCloseGuard(async () => {
    if (!dialog?.isExporting || currentPage() === 'editor') return true;
    return dialog.confirmQuit(
      async () =>
        (await messageDialog({
          kind: 'warning',
          title: '导出',
          message: '正在导出，退出会取消这次导出。确定退出吗？',
          buttons: ['退出', '接着导出'],
        })) === '退出',
    );
  });
}
