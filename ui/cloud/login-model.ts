// The login dialog's rules without the dialog: phone normalisation, the code button's label and
// countdown, automatic submission and the in-flight guard. Time is passed in as `now`.

export const MSG_PHONE = '请输入 11 位手机号';
export const MSG_CODE = '请输入短信里的 4 位验证码';
export const HINT_IDLE = '短信开头是【朗拓】，验证码 5 分钟内有效。';

/** Seconds before another code may be asked for when the service does not say. */
export const DEFAULT_INTERVAL_S = 60;

/** Eleven digits starting with 1, or null. A +86/86 prefix goes only in front of such a number. */
export function normalizePhone(text: string): string | null {
  // Full-width digits and signs, as some input methods type them, count as their plain forms.
  let s = text.normalize('NFKC').replace(/[\s-]+/g, '');
  const m = /^\+?86(1\d{10})$/.exec(s);
  if (m) s = m[1]!;
  return /^1\d{10}$/.test(s) ? s : null;
}

export function maskedPhone(phone: string): string {
  return `${phone.slice(0, 3)}****${phone.slice(-4)}`;
}

export const sentHint = (phone: string): string => `已发到 ${maskedPhone(phone)}，短信开头是【朗拓】，5 分钟内有效。`;

export type SmsPhase = 'idle' | 'captcha' | 'sending';

export interface LoginModel {
  phase: SmsPhase;
  /** A code was sent since the last successful login. */
  sent: boolean;
  countdown: { startedAt: number; seconds: number } | null;
  inFlight: boolean;
  lastAttempt: string | null;
}

export function initialLogin(): LoginModel {
  return { phase: 'idle', sent: false, countdown: null, inFlight: false, lastAttempt: null };
}

/** Whole seconds left on the countdown at `now`; 0 when it has run out or never ran. */
export function secondsLeft(m: LoginModel, now: number): number {
  if (!m.countdown) return 0;
  const ticks = Math.floor((now - m.countdown.startedAt) / 1000);
  return Math.max(0, m.countdown.seconds - ticks);
}

export function smsButton(m: LoginModel, now: number): { label: string; disabled: boolean } {
  if (m.phase === 'captcha') return { label: '安全验证…', disabled: true };
  if (m.phase === 'sending') return { label: '正在发送…', disabled: true };
  const left = secondsLeft(m, now);
  if (left > 0) return { label: `${left} 秒后重发`, disabled: true };
  return { label: m.sent ? '重新获取' : '获取验证码', disabled: false };
}

export type Step<T = object> = { state: LoginModel; error?: string } & T;

/** The code button: a valid phone starts the captcha. */
export function askForCode(m: LoginModel, phoneText: string, now: number): Step<{ phone?: string }> {
  if (m.phase !== 'idle' || secondsLeft(m, now) > 0) return { state: m };
  const phone = normalizePhone(phoneText);
  if (!phone) return { state: m, error: MSG_PHONE };
  return { state: { ...m, phase: 'captcha' }, phone };
}

/** The captcha ended: with a value the code is requested, without one nothing happens. */
export function captchaEnded(m: LoginModel, value: string | null): LoginModel {
  return { ...m, phase: value ? 'sending' : 'idle' };
}

export function codeSent(m: LoginModel, interval: unknown, now: number): LoginModel {
  const n = typeof interval === 'number' && Number.isFinite(interval) ? interval : DEFAULT_INTERVAL_S;
  return {
    ...m,
    phase: 'idle',
    sent: true,
    lastAttempt: null,
    countdown: { startedAt: now, seconds: Math.max(1, Math.round(n)) },
  };
}

export function codeFailed(m: LoginModel): LoginModel {
  return { ...m, phase: 'idle' };
}

/** The code field's text kept to four digits. */
export function cleanCode(text: string): string {
  return text.replace(/\D+/g, '').slice(0, 4);
}

const attemptKey = (phone: string, code: string) => `${phone} ${code}`;

/** Whether typing has completed a login worth submitting on its own. */
export function autoSubmits(m: LoginModel, phoneText: string, code: string): boolean {
  const phone = normalizePhone(phoneText);
  return code.length === 4 && phone !== null && attemptKey(phone, code) !== m.lastAttempt;
}

/** A login submission; `phone`/`code` are set only when a request is to be sent. */
export function beginLogin(
  m: LoginModel,
  phoneText: string,
  codeText: string,
): Step<{ phone?: string; code?: string }> {
  const phone = normalizePhone(phoneText);
  if (!phone) return { state: m, error: MSG_PHONE };
  if (!/^\d{4}$/.test(codeText)) return { state: m, error: MSG_CODE };
  if (m.inFlight) return { state: m };
  return { state: { ...m, inFlight: true, lastAttempt: attemptKey(phone, codeText) }, phone, code: codeText };
}

export function loginSucceeded(m: LoginModel): LoginModel {
  return { ...m, inFlight: false, lastAttempt: null, countdown: null, sent: false, phase: 'idle' };
}

/** A failed login; the code is cleared when it must be asked for again, else kept for retyping. */
export function loginFailed(m: LoginModel, status: number, message: string): Step<{ clearCode: boolean }> {
  return { state: { ...m, inFlight: false }, clearCode: status === 429 || message.includes('重新获取') };
}

// ---- Nicknames

export const MSG_NICK = '昵称要 1～12 个字';
export const NICK_MAX = 12;

export function codePoints(text: string): number {
  return [...text].length;
}

/** The trimmed nickname, or the message when it is empty or too long. */
export function checkNickname(text: string): { nickname: string } | { error: string } {
  const t = text.trim();
  const n = codePoints(t);
  return n === 0 || n > NICK_MAX ? { error: MSG_NICK } : { nickname: t };
}

/** The first character of a name (a whole code point), or "?". */
export function initial(name: string | null | undefined): string {
  const first = [...(name ?? '').trim()][0];
  return first ?? '?';
}
