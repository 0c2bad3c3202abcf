// What the application shell offers every page: the editor, the home page and the cloud pages
// import from here (or from the module named), never from one another.
export { registerBackHandler } from './back';
export { registerCloseGuard, type CloseGuard } from './closing';
export { confirmDialog, confirmDelete, notice, type ButtonList } from './confirm';
export { dialogById, showModal } from './dialogs';
export { isEditableTarget, isTypingField } from './editable';
export { chooseLocation, type ChooseLocationOptions, type LocationChoice } from './folderdlg';
export { inputDialog, type InputDialog, type Validate } from './inputdlg';
export { type Location } from './locations';
export { currentPage, currentView, selectView, showPage, type PageName, type ViewName } from './pages';
export { devMode, isTablet, ownWindowChrome, platform, topSafeInset, type PlatformClass } from './platform';
export { showRowMenu, type MenuItems } from './rowmenu';
export { platformShortcutLabel } from './shortcuts';
export type {
  ChooseLibraryLocation,
  CloudAnnotation,
  CloudCallbacks,
  DraftHandle,
  OpenDraft,
  OpenEditor,
  UploadHandler,
} from './boot';
