// Deployment configuration of the sign-in's captcha. The vendor's account prefix and scene id
// belong to whoever runs the service; without them the vendor widget cannot run, and the built-in
// check stands in (as it does whenever the service says it runs in development mode).
export interface CaptchaConfig {
  /** "auto": the service's word, else the vendor when its identifiers are set, else built in. */
  mode: 'auto' | 'vendor' | 'local';
  scriptUrl: string;
  prefix: string;
  sceneId: string;
}

export const CAPTCHA: CaptchaConfig = {
  mode: 'auto',
  scriptUrl: 'https://o.alicdn.com/captcha-frontend/aliyunCaptcha/AliyunCaptcha.js',
  prefix: '',
  sceneId: '',
};

/** Service path that names its captcha provider ({"provider": "dev"} in development mode). */
export const CAPTCHA_INFO_PATH = '/captcha';

/** Key of the last phone number a code was sent to. */
export const PHONE_KEY = 'kvcut.login.phone';
/** Key of the current space id. */
export const SPACE_KEY = 'kvcut.space';
