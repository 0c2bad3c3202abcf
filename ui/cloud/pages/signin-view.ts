// The parts of the home page that follow the sign-in: the member block, the guest card, and what
// only a named user sees (the cloud page body, the spaces list, the caret of "云空间").
import { hasNickname, currentUser } from '../session';
import { initial } from '../login-model';
import type { User } from '../types';
import { $, btn, el } from './dom';

export interface SignInActions {
  openLogin(): void;
  openAccount(): void;
  confirmLogout(): void;
}

function memberSignedIn(user: User, act: SignInActions): Node[] {
  const named = hasNickname(user);
  const openMine = () => (named ? act.openAccount() : act.openLogin());
  const av = btn(named ? initial(user.nickname) : '?', 'member-av on', openMine);
  av.id = 'btn-account';
  av.title = '改昵称、注销账号';
  const text = el('div', 'member-text');
  const name = btn('', 'member-name', openMine);
  name.id = 'btn-account2';
  name.title = `点头像可以改昵称 · ${user.phone ?? ''}`;
  if (named) name.appendChild(el('b', '', user.nickname!));
  else name.textContent = '起个昵称';
  const planName = user.plan?.name;
  if (planName && planName !== '普通') name.appendChild(el('span', 'plan-badge', planName));
  const out = btn('退出登录', 'link-btn', act.confirmLogout);
  out.id = 'btn-logout';
  text.append(name, out);
  return [av, text];
}

function memberSignedOut(act: SignInActions): Node[] {
  const av = btn('', 'member-av', act.openLogin);
  av.id = 'btn-login-av';
  av.title = '手机号登录';
  av.setAttribute('aria-label', '手机号登录');
  const text = el('div', 'member-text');
  const name = btn('未登录', 'member-name muted', act.openLogin);
  name.id = 'btn-login-name';
  name.title = '手机号登录';
  const link = btn('手机号登录', 'link-btn', act.openLogin);
  link.id = 'btn-login-side';
  text.append(name, link);
  return [av, text];
}

/** Redraws everything that depends on the sign-in, except the login dialog's own forms. */
export function drawSignIn(act: SignInActions): void {
  const user = currentUser();
  const named = hasNickname(user);
  $('side-member').replaceChildren(...(user ? memberSignedIn(user, act) : memberSignedOut(act)));

  $('cloud-guest').hidden = named;
  $('guest-text').textContent = user
    ? '先给自己起个昵称，空间里的其他人会看到这个名字。'
    : '用手机号登录后，可以把草稿上传到云空间，和别人一起校对。';
  $('guest-login').textContent = user ? '起个昵称' : '登录';
  $('cloud-main').hidden = !named;
  $('nav-spaces').hidden = !named;
  const caret = document.querySelector<SVGElement>('[data-nav="cloud"] .nav-caret');
  if (caret) caret.toggleAttribute('hidden', !named);
}
