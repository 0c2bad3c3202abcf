import { invoke } from './invoke';
import { sendJson } from './transport';

// Window operations and native dialogs (and, as plain commands, two desktop services). In the
// window they act on the real window; in browser mode they do nothing (a close request still
// comes back as `window-close-requested`) and the dialogs answer from the host's test script.

function op<T>(name: string, args: object = {}): Promise<T> {
  return sendJson(`/win/${name}`, args) as Promise<T>;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  message: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: string[];
}

export const appWindow = {
  minimize: () => op<null>('minimize'),
  maximize: () => op<null>('maximize'),
  unmaximize: () => op<null>('unmaximize'),
  toggleMaximize: () => op<null>('toggle_maximize'),
  setFullscreen: (fullscreen: boolean) => op<null>('set_fullscreen', { fullscreen }),
  /** Asks to close; the page hears `window-close-requested` and decides. */
  close: () => op<null>('close'),
  /** Closes for real. */
  destroy: () => op<null>('destroy'),
  startDrag: () => op<null>('start_drag'),
  isMaximized: async () => (await op<boolean | null>('is_maximized')) === true,
  isFullscreen: async () => (await op<boolean | null>('is_fullscreen')) === true,
};

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return op('open_dialog', options);
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return op('save_dialog', options);
}

/** Answers the chosen button's text, or null when the dialog was dismissed. */
export function messageDialog(options: MessageDialogOptions): Promise<string | null> {
  return op('message_dialog', options);
}

export function videosDir(): Promise<string> {
  return invoke('videos_dir');
}

export function openUrl(url: string): Promise<null> {
  return invoke('open_url', { url });
}
