// The cloud pages wired together: refresh, the view, and the reaction to every sign-in change.
import { currentView, notice, type CloudCallbacks } from '../../shell';
import { loadLibraryEntries } from '../../model';
import { onTokenRejected } from '../api';
import { errorText, MSG_SIGNED_OUT } from '../errors';
import { currentUser, hasNickname, onAuthChange } from '../session';
import { confirmLogout, openAccount, wireAccount } from './account';
import { closeLogin, drawLoginForms, openLogin, wireLogin } from './login';
import { openJoin, wireJoin } from './join';
import { showCloudMsg } from './messages';
import { openNewSpace, wireNewSpace } from './newspace';
import { openSpaceSettings, wireSettings } from './settings';
import { drawSignIn } from './signin-view';
import { drawSpaceCard, wireSpaceCard } from './space-card';
import { renderSpaces as drawSpacesList } from './spaces-list';
import { cloud, fetchEarly, forgetSpaces, loadCurrentSpace, loadSpaces, selectSpace } from './state';
import { $ } from './dom';
import { cloudAnnotation, transferTag } from './annotation';
import { linkedDraftOf, pickDraftsToUpload, requestDownload, uploadFromHome, wireFlows } from './flows';
import { openTransfers, wireTransfers } from './transfers';
import { drawWorks, showBin, wireWorks } from './works';
import { locallyModified } from '../transfer/link';

// Set by wireCloud; until then nothing outside the cloud pages hears from them.
let callbacks: Pick<CloudCallbacks, 'localDraftsChanged' | 'openLocalDraft' | 'redrawLocal'> = {
  localDraftsChanged: () => {},
  openLocalDraft: async () => {},
  redrawLocal: () => {},
};

const signInActions = {
  openLogin,
  openAccount,
  confirmLogout: () => void confirmLogout(),
};

export function renderSpaces(): void {
  drawSpacesList({ showCloudView, openJoin, openNewSpace: () => void openNewSpace() });
}

function redrawAll(): void {
  renderSpaces();
  drawWorks();
  // Announced for whoever waits for the cloud view (the benchmark measures up to it).
  document.dispatchEvent(new CustomEvent('cloud-drawn'));
}

export async function refreshCloud(): Promise<void> {
  const user = currentUser();
  if (!hasNickname(user)) {
    drawSignIn(signInActions);
    drawLoginForms();
    if (currentView() === 'cloud') openLogin();
    return;
  }
  showCloudMsg('');
  try {
    const early = fetchEarly();
    const [, drafts] = await Promise.all([loadSpaces(), loadLibraryEntries()]);
    cloud.plan ??= user?.plan ?? null;
    cloud.drafts = drafts.filter((d) => !d.trash);
    await loadCurrentSpace(early);
    if (cloud.folder !== null && !cloud.current?.folders.some((f) => f.id === cloud.folder)) cloud.folder = null;
  } catch (err) {
    showCloudMsg(errorText(err), true);
  }
  redrawAll();
  callbacks.localDraftsChanged();
}

/** Shows the cloud view (a click on "云空间" when hidden, which also refreshes), else refreshes. */
export async function showCloudView(): Promise<void> {
  if (currentView() !== 'cloud') {
    document.querySelector<HTMLElement>('[data-nav="cloud"]')?.click();
    return;
  }
  await refreshCloud();
}

/** Makes `id` current and loads it, unless it already is. */
export async function switchToSpace(id: string): Promise<void> {
  if (cloud.currentId === id && cloud.current?.id === id) return;
  await loadSpace(id);
}

/** Makes `id` current and loads it afresh. */
async function loadSpace(id: string): Promise<void> {
  selectSpace(id);
  await loadCurrentSpace();
  redrawAll();
}

/** The space-full dialog's way out: that space's recycle bin, in the cloud view. */
async function showSpaceBin(id: string): Promise<void> {
  selectSpace(id);
  showBin();
  await showCloudView();
}

// A flow that fails before it queues anything (the disk or the service) says so where it began.
function toMessageLine(err: unknown): void {
  showCloudMsg(errorText(err), true);
}

function wireTransferPages(cb: CloudCallbacks): void {
  const openLocalDraft = (dir: string) => cb.openLocalDraft(dir);
  wireWorks({
    refresh: refreshCloud,
    openLocalDraft,
    requestDownload: (work, open) => void requestDownload(work, open).catch(toMessageLine),
    pickDraftsToUpload: () => void pickDraftsToUpload().catch(toMessageLine),
    openTransfers: () => openTransfers(),
    linkedDraft: (work) => linkedDraftOf(work.id),
    tag: transferTag,
    localState: (work) => {
      const d = linkedDraftOf(work.id);
      return d?.cloud ? { version: d.cloud.version, modified: locallyModified(d) } : null;
    },
  });
  wireFlows({
    refresh: refreshCloud,
    switchToSpace: loadSpace,
    openLogin,
    openLocalDraft,
    openTransfers,
    redrawWorks: drawWorks,
  });
  wireTransfers({ redrawWorks: drawWorks, redrawLocal: () => cb.redrawLocal(), showBin: showSpaceBin });
  cb.setUploadHandler((entry, done) => {
    uploadFromHome(entry.dir, entry.summary.name, done).catch((err) => notice('上传云空间', errorText(err)));
  });
  cb.setCloudAnnotation(cloudAnnotation);
}

const CLOSED_ON_SIGN_OUT = ['dlg-space', 'dlg-join', 'dlg-newspace', 'dlg-account'];

function onSignInChange(): void {
  const user = currentUser();
  cloud.plan = user?.plan ?? null;
  if (user && !hasNickname(user)) openLogin();
  drawSignIn(signInActions);
  drawLoginForms();
  if (hasNickname(user)) {
    void refreshCloud();
    return;
  }
  forgetSpaces();
  renderSpaces();
  drawWorks();
  for (const id of CLOSED_ON_SIGN_OUT) {
    const d = document.getElementById(id) as HTMLDialogElement | null;
    if (d?.open) d.close();
  }
  callbacks.localDraftsChanged();
}

export function wireCloud(cb: CloudCallbacks): void {
  callbacks = cb;
  wireLogin();
  wireAccount();
  wireJoin(showCloudView);
  wireNewSpace(showCloudView);
  wireSettings({ refresh: refreshCloud, redrawCard: drawSpaceCard });
  wireSpaceCard((mode) => void openSpaceSettings(mode));
  wireTransferPages(cb);
  $('guest-login').addEventListener('click', openLogin);
  onAuthChange(onSignInChange);
  // Whatever request met the rejected token, the user hears it once, here.
  onTokenRejected(() => showCloudMsg(MSG_SIGNED_OUT, true));
  drawSignIn(signInActions);
  drawLoginForms();
}

export { closeLogin, openLogin };
