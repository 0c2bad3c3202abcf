export {
  composeCover,
  invoke,
  setInvoke,
  writeFile,
  writeFiles,
  type Bridge,
  type CoverParts,
  type FileBytes,
  type PixelBox,
} from './invoke';
export {
  on,
  type DragFiles,
  type DragPoint,
  type HostEventName,
  type HostEvents,
  type TransferProgress,
} from './events';
export type {
  CommandAnswer,
  CommandArgs,
  CommandName,
  EncoderSet,
  FfmpegResult,
  FileInfo,
  GetResult,
  ListedDraft,
  PutResult,
} from './commands';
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
