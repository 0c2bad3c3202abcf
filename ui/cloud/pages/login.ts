// The login dialog: a non-modal dialog over its own mask (the captcha's popup attaches to the
// body, and a modal dialog would cover it), with the phone/code form and the nickname form.
import { captchaShowing, runCaptcha } from '../captcha';
import { PHONE_KEY } from '../config';
import { CloudError, errorText } from '../errors';
import * as api from '../endpoints';
import {
  HINT_IDLE,
  askForCode,
  autoSubmits,
  beginLogin,
  captchaEnded,
  checkNickname,
  cleanCode,
  codeFailed,
  codePoints,
  codeSent,
  initialLogin,
  loginFailed,
  loginSucceeded,
  secondsLeft,
  sentHint,
  smsButton,
  type LoginModel,
} from '../login-model';
import { currentUser, hasNickname, setAuth, setUser } from '../session';
import { $, button, input, setErr } from './dom';

let model: LoginModel = initialLogin();
let ticker: ReturnType<typeof setInterval> | undefined;

const dialog = () => $('dlg-login') as HTMLDialogElement;

function drawSmsButton(): void {
  const now = Date.now();
  const { label, disabled } = smsButton(model, now);
  const b = button('login-sms');
  b.textContent = label;
  b.disabled = disabled;
  if (secondsLeft(model, now) === 0 && ticker !== undefined) {
    clearInterval(ticker);
    ticker = undefined;
  }
}

function startTicker(): void {
  if (ticker !== undefined) clearInterval(ticker);
  ticker = setInterval(drawSmsButton, 1000);
  drawSmsButton();
}

/** Shows the form that fits the sign-in; a named user has nothing to do here. */
export function drawLoginForms(): void {
  const user = currentUser();
  $('cloud-login').hidden = user !== null;
  $('cloud-nick').hidden = !(user !== null && !hasNickname(user));
  if (hasNickname(user)) closeLogin();
}

export function openLogin(): void {
  drawLoginForms();
  if (hasNickname()) return;
  $('login-mask').hidden = false;
  if (!dialog().open) dialog().show();
  setTimeout(() => input(currentUser() ? 'nick-input' : 'login-phone').focus(), 0);
}

export function closeLogin(): void {
  if (dialog().open) dialog().close();
  $('login-mask').hidden = true;
}

async function requestCode(): Promise<void> {
  const asked = askForCode(model, input('login-phone').value, Date.now());
  if (asked.error) {
    setErr('login-err', asked.error);
    input('login-phone').focus();
    return;
  }
  if (!asked.phone) return;
  model = asked.state;
  setErr('login-err', '');
  drawSmsButton();
  let value: string | null;
  try {
    value = await runCaptcha();
  } catch (err) {
    model = codeFailed(captchaEnded(model, null));
    setErr('login-err', errorText(err));
    drawSmsButton();
    return;
  }
  model = captchaEnded(model, value);
  drawSmsButton();
  if (!value) return;
  try {
    const { interval } = await api.requestSmsCode(asked.phone, value);
    model = codeSent(model, interval, Date.now());
    try {
      localStorage.setItem(PHONE_KEY, asked.phone);
    } catch {
      // Only the pre-filled phone is lost.
    }
    $('login-hint').textContent = sentHint(asked.phone);
    startTicker();
    input('login-code').focus();
  } catch (err) {
    model = codeFailed(model);
    setErr('login-err', errorText(err));
    drawSmsButton();
  }
}

async function submitLogin(): Promise<void> {
  const code = input('login-code');
  const step = beginLogin(model, input('login-phone').value, code.value);
  if (step.error) return setErr('login-err', step.error);
  if (!step.phone || !step.code) return;
  model = step.state;
  button('login-go').disabled = true;
  setErr('login-err', '');
  try {
    const auth = await api.smsLogin(step.phone, step.code);
    model = loginSucceeded(model);
    code.value = '';
    $('login-hint').textContent = HINT_IDLE;
    if (ticker !== undefined) clearInterval(ticker);
    ticker = undefined;
    drawSmsButton();
    await setAuth(auth);
  } catch (err) {
    const status = err instanceof CloudError ? err.status : 0;
    const failed = loginFailed(model, status, errorText(err));
    model = failed.state;
    setErr('login-err', errorText(err));
    if (failed.clearCode) code.value = '';
    else code.select();
  } finally {
    model = { ...model, inFlight: false };
    button('login-go').disabled = false;
  }
}

async function submitNickname(): Promise<void> {
  const field = input('nick-input');
  const checked = checkNickname(field.value);
  if ('error' in checked) return setErr('nick-err', checked.error);
  setErr('nick-err', '');
  button('nick-go').disabled = true;
  try {
    const user = await api.setNickname(checked.nickname);
    field.value = '';
    $('nick-count').textContent = '0/12';
    await setUser(user);
  } catch (err) {
    setErr('nick-err', errorText(err));
  } finally {
    button('nick-go').disabled = false;
  }
}

export function wireLogin(): void {
  try {
    input('login-phone').value = localStorage.getItem(PHONE_KEY) ?? '';
  } catch {
    // Nothing to pre-fill.
  }
  $('login-x').addEventListener('click', closeLogin);
  $('login-mask').addEventListener('click', closeLogin);
  dialog().addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    if (!captchaShowing()) closeLogin();
  });
  // A non-modal dialog closed by other means still takes its mask along.
  dialog().addEventListener('close', () => ($('login-mask').hidden = true));
  button('login-sms').addEventListener('click', () => void requestCode());
  $('cloud-login').addEventListener('submit', (e) => {
    e.preventDefault();
    void submitLogin();
  });
  const code = input('login-code');
  code.addEventListener('input', () => {
    const clean = cleanCode(code.value);
    if (clean !== code.value) code.value = clean;
    if (autoSubmits(model, input('login-phone').value, clean)) void submitLogin();
  });
  $('cloud-nick').addEventListener('submit', (e) => {
    e.preventDefault();
    void submitNickname();
  });
  input('nick-input').addEventListener('input', () => {
    $('nick-count').textContent = `${codePoints(input('nick-input').value.trim())}/12`;
  });
  drawSmsButton();
}
