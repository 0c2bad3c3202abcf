// The title bar's save-state label as a function of the store's save reports.
import type { SaveState } from './store';

export const SAVE_SUFFIX = ' 自动保存本地';
export const SAVING_TEXT = '保存中…';
export const SAVE_FAILED = '保存失败：';

export interface SaveLabel {
  text: string;
  /** The error look (class `bad`). */
  bad: boolean;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** Local 24-hour HH:MM:SS. */
export function clockOfDay(ms: number): string {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

/** The label when a draft opens: its file's modification time. */
export function openedLabel(mtimeMs: number): SaveLabel {
  return { text: clockOfDay(mtimeMs) + SAVE_SUFFIX, bad: false };
}

/**
 * The next label. "saving" only shows while there is no saved time to keep (empty or an error),
 * so a quick autosave does not make the label flicker.
 */
export function nextSaveLabel(prev: SaveLabel, state: SaveState, nowMs: number, error = ''): SaveLabel {
  switch (state) {
    case 'saving':
      return prev.text === '' || prev.bad ? { text: SAVING_TEXT, bad: false } : prev;
    case 'saved':
      return { text: clockOfDay(nowMs) + SAVE_SUFFIX, bad: false };
    case 'error':
      return { text: SAVE_FAILED + error, bad: true };
  }
}
