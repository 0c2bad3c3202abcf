// Subtitle files from and to the cue list: the SRT import (asking before it replaces cues) and the
// SRT export of the cues alone.
import { invoke, messageDialog, openDialog, saveDialog } from '../host';
import { importedMessage, importSrtFile, replaceCuesQuestion } from '../editor/srt';
import { errorText, type DraftStore } from '../editor/store';
import { formatSrt } from '../export/subtitles';

export const IMPORT_TITLE = '导入 SRT';
export const YES = '是';
export const NO = '否';
export const MSG_NO_CUES = '还没有字幕';

export interface SrtSeam {
  store: DraftStore;
  status(text: string): void;
  /** After a successful import: the cue tab shown, the timeline at the subtitle zoom. */
  imported(): void;
}

/** Imports an SRT file over the cues, asking first when there are any. A failure changes nothing. */
export async function importSrt(seam: SrtSeam, path: string): Promise<void> {
  const n = seam.store.draft.cues.length;
  if (n > 0) {
    const answer = await messageDialog({
      title: IMPORT_TITLE,
      message: replaceCuesQuestion(n, path),
      kind: 'warning',
      buttons: [YES, NO],
    });
    if (answer !== YES) return;
  }
  try {
    const read = await importSrtFile(seam.store, path);
    seam.imported();
    seam.status(importedMessage(read));
  } catch (err) {
    seam.status(errorText(err));
  }
}

/** The "导入 SRT" button: choose a file, then import it. */
export async function chooseSrt(seam: SrtSeam): Promise<void> {
  const chosen = await openDialog({ filters: [{ name: 'SRT 字幕', extensions: ['srt'] }], multiple: false });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (path) await importSrt(seam, path);
}

/** The "导出 SRT" button: the cues alone as an SRT file. */
export async function exportSrt(seam: SrtSeam): Promise<void> {
  const { cues, name } = seam.store.draft;
  if (cues.length === 0) return seam.status(MSG_NO_CUES);
  const path = await saveDialog({ defaultPath: `${name}.srt`, filters: [{ name: 'SRT', extensions: ['srt'] }] });
  if (!path) return;
  try {
    await invoke('write_text', { path, content: formatSrt(cues) });
    seam.status(`已导出 ${cues.length} 条字幕`);
  } catch (err) {
    seam.status(errorText(err));
  }
}
