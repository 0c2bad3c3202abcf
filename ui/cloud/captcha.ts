// The captcha before a code is sent: the vendor's popup widget loaded at run time, or the
// built-in check a development service (or the configuration) asks for. Completes with the
// verification value, null when the user dismissed it, or fails with MSG_CAPTCHA.
import { apiRequest } from './api';
import { CAPTCHA, CAPTCHA_INFO_PATH, type CaptchaConfig } from './config';
import { runLocalCheck, localCheckShowing } from './local-check';
import { isObj } from './shape';

export const MSG_CAPTCHA = '安全验证加载不出来，请检查网络后再试';

const FIRST_OPEN_MS = 1000;
const REOPEN_MS = 2500;
const MAX_CLICKS = 5;

interface VendorOptions {
  SceneId: string;
  prefix: string;
  mode: 'popup';
  element: string;
  button: string;
  slideStyle: { width: number; height: number };
  language: 'cn';
  success(value: string): void;
  fail(): void;
  onClose(reason: string): void;
}

type VendorWindow = Window & {
  initAliyunCaptcha?: (options: VendorOptions) => void;
  AliyunCaptchaConfig?: { region: string; prefix: string };
};

const vendorWindow = () => window as VendorWindow;

let loading: Promise<void> | null = null;

/** Loads the vendor script once for all concurrent callers; a failed load is forgotten. */
export function loadVendor(cfg: CaptchaConfig): Promise<void> {
  if (typeof vendorWindow().initAliyunCaptcha === 'function') return Promise.resolve();
  loading ??= new Promise<void>((resolve, reject) => {
    vendorWindow().AliyunCaptchaConfig = { region: 'cn', prefix: cfg.prefix };
    const script = document.createElement('script');
    script.src = cfg.scriptUrl;
    script.onload = () =>
      typeof vendorWindow().initAliyunCaptcha === 'function' ? resolve() : reject(new Error(MSG_CAPTCHA));
    script.onerror = () => {
      script.remove();
      reject(new Error(MSG_CAPTCHA));
    };
    document.head.appendChild(script);
  }).catch((err: unknown) => {
    loading = null;
    throw err;
  });
  return loading;
}

function ensureHolder(): void {
  if (!document.getElementById('kv-captcha')) {
    const holder = document.createElement('div');
    holder.id = 'kv-captcha';
    document.body.appendChild(holder);
  }
  if (!document.getElementById('kv-captcha-btn')) {
    const btn = document.createElement('button');
    btn.id = 'kv-captcha-btn';
    btn.type = 'button';
    btn.tabIndex = -1;
    btn.hidden = true;
    document.body.appendChild(btn);
  }
  document.getElementById('kv-captcha')!.replaceChildren();
}

function vendorPopupShowing(): boolean {
  return (
    document.querySelector('#aliyunCaptcha-window-popup.window-show') !== null ||
    document.querySelector('#aliyunCaptcha-mask.mask-show') !== null
  );
}

/** Runs the vendor widget's popup. */
export async function runVendor(cfg: CaptchaConfig): Promise<string | null> {
  await loadVendor(cfg);
  ensureHolder();
  return new Promise<string | null>((resolve, reject) => {
    let done = false;
    let clicks = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (act: () => void) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      act();
    };
    // The widget opens its popup only on a click of its button, and may not be ready for the
    // first one; it is clicked until the popup shows, and given up on after a few tries.
    const check = () => {
      if (done || vendorPopupShowing()) return;
      if (clicks >= MAX_CLICKS) return finish(() => reject(new Error(MSG_CAPTCHA)));
      clicks++;
      document.getElementById('kv-captcha-btn')?.click();
      timer = setTimeout(check, REOPEN_MS);
    };
    try {
      vendorWindow().initAliyunCaptcha!({
        SceneId: cfg.sceneId,
        prefix: cfg.prefix,
        mode: 'popup',
        element: '#kv-captcha',
        button: '#kv-captcha-btn',
        slideStyle: { width: 320, height: 44 },
        language: 'cn',
        success: (value) => finish(() => resolve(String(value))),
        fail: () => {},
        onClose: (reason) => {
          if (reason === 'userDismiss') finish(() => resolve(null));
        },
      });
    } catch {
      return finish(() => reject(new Error(MSG_CAPTCHA)));
    }
    timer = setTimeout(check, FIRST_OPEN_MS);
  });
}

let serviceSaysDev: Promise<boolean> | null = null;

/** Whether the service runs in development mode; asked once, "no" when it does not say. */
function serviceInDevelopment(): Promise<boolean> {
  serviceSaysDev ??= apiRequest('GET', CAPTCHA_INFO_PATH).then(
    (body) => isObj(body) && body.provider === 'dev',
    () => {
      serviceSaysDev = null;
      return false;
    },
  );
  return serviceSaysDev;
}

async function useLocal(cfg: CaptchaConfig): Promise<boolean> {
  if (cfg.mode !== 'auto') return cfg.mode === 'local';
  if (cfg.prefix === '' || cfg.sceneId === '') return true;
  return serviceInDevelopment();
}

export async function runCaptcha(cfg: CaptchaConfig = CAPTCHA): Promise<string | null> {
  return (await useLocal(cfg)) ? runLocalCheck() : runVendor(cfg);
}

/** While a captcha popup shows, Escape belongs to it and not to the login dialog. */
export function captchaShowing(): boolean {
  return vendorPopupShowing() || localCheckShowing();
}
