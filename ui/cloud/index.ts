// The cloud client as the rest of the page sees it.
export { apiRequest, loadAuth } from './api';
export { CloudError } from './errors';
export { cloudSize, cloudTime, memberLabel } from './format';
export { currentUser, onAuthChange, setAuth, setUser } from './session';
export {
  closeLogin,
  openLogin,
  refreshCloud,
  renderSpaces,
  showCloudView,
  switchToSpace,
  wireCloud,
} from './pages/cloud-page';
export { changeable, cloud, folderPath, publicAllowance, selectSpace, loadCurrentSpace } from './pages/state';
export * as cloudApi from './endpoints';
