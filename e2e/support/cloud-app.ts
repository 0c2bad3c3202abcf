// The application pointed at a test's cloud service, and the sign-in steps a user takes.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { Cloud } from './cloud';
import { startHost, type ServedHost } from './host';
import { booted, openApp } from './page';

export interface CloudApp {
  host: ServedHost;
  page: Page;
  /** The home folder, kept across restarts of the application. */
  root: string;
}

export async function openCloudApp(browser: Browser, api: string, root?: string): Promise<CloudApp> {
  const home = root ?? mkdtempSync(join(tmpdir(), 'kvcut-cloud-e2e-'));
  const host = await startHost({ env: { KVCUT_API: api }, root: home });
  const page = await openApp(browser, host.url, 'linux');
  await booted(page);
  return { host, page, root: home };
}

export function authFile(app: CloudApp): string {
  return join(app.host.dataDir, 'auth.json');
}

/** The saved sign-in, or null when there is no file. */
export function savedAuth(app: CloudApp): { token: string; user: { id: string; nickname: string | null } } | null {
  const file = authFile(app);
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

/** Asks for a code through the dialog and passes the built-in check; returns the code sent. */
export async function requestCode(page: Page, cloud: Cloud, phoneText: string, phone: string): Promise<string> {
  if (!(await page.isVisible('#dlg-login'))) await page.click('#btn-login-side');
  await page.fill('#login-phone', phoneText);
  const before = cloud.codesSent();
  await page.click('#login-sms');
  await page.click('#kv-local-check [data-act="ok"]');
  return cloud.code(phone, before);
}

/** Signs in as `phone`; with a nickname, also passes the nickname gate. */
export async function signIn(page: Page, cloud: Cloud, phone: string, nickname?: string): Promise<void> {
  const code = await requestCode(page, cloud, phone, phone);
  await page.fill('#login-code', code);
  if (nickname === undefined) return;
  await page.waitForSelector('#cloud-nick:not([hidden])');
  await page.fill('#nick-input', nickname);
  await page.click('#nick-go');
  await page.waitForSelector('#btn-account2 b');
  await page.waitForSelector('#dlg-login', { state: 'hidden' });
}

export async function closeApp(app: CloudApp): Promise<void> {
  await app.page.context().close();
  await app.host.stop();
  rmSync(app.root, { recursive: true, force: true });
}
