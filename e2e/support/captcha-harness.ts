// Bundled into the harness page: the captcha loader, reachable from the test as window.kv.
import { MSG_CAPTCHA, captchaShowing, runVendor } from '../../ui/cloud/captcha';
import type { CaptchaConfig } from '../../ui/cloud/config';

const outcome: { value?: string | null; error?: string } = {};

const kv = {
  MSG_CAPTCHA,
  /** Starts the widget; the outcome lands in kv.outcome when it ends. */
  start(scriptUrl: string): void {
    const cfg: CaptchaConfig = { mode: 'vendor', scriptUrl, prefix: 'kvtest', sceneId: 'scene-1' };
    delete outcome.value;
    delete outcome.error;
    runVendor(cfg).then(
      (v) => (outcome.value = v),
      (e: unknown) => (outcome.error = e instanceof Error ? e.message : String(e)),
    );
  },
  outcome,
  captchaShowing,
  scripts: () => [...document.querySelectorAll('script[src]')].map((s) => (s as HTMLScriptElement).src),
};

(window as unknown as { kv: typeof kv }).kv = kv;
