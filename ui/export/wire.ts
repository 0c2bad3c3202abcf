// Plugs the export dialog into the editor and the window: the export button, the close guard while
// an export runs from the home page, and the host services the job uses.
import { convertFileSrc, invoke, messageDialog, openDialog, videosDir } from '../host';
import { embeddedFontLoaded, joinPath, type Draft } from '../model';
import { registerCloseGuard } from '../shell/closing';
import { currentPage } from '../shell/pages';
import { leaveEditor, showStatus, store } from '../editor/frame';
import { ExportDialog } from './dialog';
import { pageExportEnv } from './env';

/**
 * What other editor parts contribute: the materials panel's missing set (id → name), the cover
 * picture and its dialog. Until they register, no material counts as missing and the cover is
 * the cover.png already in the draft folder.
 */
export const exportHooks = {
  missingMaterials: (): ReadonlyMap<string, string> => new Map(),
  /** Renders the draft's cover into cover.png; its path or null. */
  writeCoverPng: async (draft: Draft): Promise<string | null> => existingCover(draft),
  openCoverDialog: (_onClose: () => void): void => undefined,
};

const coverPath = (): string => joinPath(store.dir, 'cover.png');

async function existingCover(draft: Draft): Promise<string | null> {
  if (!draft.cover) return null;
  const info = await invoke('file_info', { path: coverPath() }).catch(() => null);
  return info?.exists ? coverPath() : null;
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
    coverUrl: async (draft) => ((await existingCover(draft)) ? convertFileSrc(coverPath()) : null),
    openCoverDialog: (onClose) => exportHooks.openCoverDialog(onClose),
    jobEnv: {
      ...pageExportEnv(),
      missingMaterials: () => exportHooks.missingMaterials(),
      embeddedFontLoaded,
      confirmOverwrite: async (message) =>
        (await messageDialog({ kind: 'warning', title: '导出', message, buttons: ['覆盖', '取消'] })) === '覆盖',
      rememberDir: async (base) => {
        store.commit('edit', (d) => void (d.export.lastDir = base));
        await store.save();
      },
      writeCoverPng: (draft) => exportHooks.writeCoverPng(draft),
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
