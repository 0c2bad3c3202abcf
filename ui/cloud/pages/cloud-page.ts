// The cloud pages wired together: refresh, the view, and the reaction to every sign-in change.
import { currentView, type CloudCallbacks } from '../../shell';
import { loadDraftEntries } from '../../model';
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

/** What the works browser plugs in; it draws the current space's works. */
export const worksHooks = { draw: (): void => {} };

// Set by wireCloud; until then nothing outside the cloud pages hears from them.
let callbacks: Pick<CloudCallbacks, 'localDraftsChanged'> = { localDraftsChanged: () => {} };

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
  drawSpaceCard();
  worksHooks.draw();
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
    const [, drafts] = await Promise.all([loadSpaces(), loadDraftEntries()]);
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
  selectSpace(id);
  await loadCurrentSpace();
  redrawAll();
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
  drawSpaceCard();
  worksHooks.draw();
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
  $('guest-login').addEventListener('click', openLogin);
  onAuthChange(onSignInChange);
  // Whatever request met the rejected token, the user hears it once, here.
  onTokenRejected(() => showCloudMsg(MSG_SIGNED_OUT, true));
  drawSignIn(signInActions);
  drawLoginForms();
}

export { closeLogin, openLogin };
