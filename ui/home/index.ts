// What the home module offers the rest of the page.
export { registerBackHandler } from './back';
export { registerCloseGuard } from './closing';
export { confirmDialog, confirmDelete, notice } from './confirm';
export { currentPage, currentView, selectView, showPage } from './pages';
export {
  devMode,
  isTablet,
  ownWindowChrome,
  platform,
  topSafeInset,
  type PlatformClass,
} from './platform';
export { platformShortcutLabel } from './shortcuts';
