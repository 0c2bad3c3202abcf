export { invoke, setInvoke, writeFile, type Bridge } from './invoke';
export { listen } from './events';
export { convertFileSrc } from './files';
export {
  appWindow,
  openDialog,
  saveDialog,
  messageDialog,
  videosDir,
  openUrl,
  type FileFilter,
  type OpenDialogOptions,
  type SaveDialogOptions,
  type MessageDialogOptions,
} from './window';
