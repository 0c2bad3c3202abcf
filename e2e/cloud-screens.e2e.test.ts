// Pictures of the cloud pages for a person to look at (e2e/artifacts/), with a few checks that the
// pieces sit where they belong.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { startCloud, type Cloud } from './support/cloud';
import { closeApp, openCloudApp, signIn, type CloudApp } from './support/cloud-app';

const OUT = join(process.cwd(), 'e2e', 'artifacts');
let browser: Browser;
let cloud: Cloud;
let app: CloudApp | undefined;

beforeAll(async () => {
  mkdirSync(OUT, { recursive: true });
  browser = await launchChromium();
  cloud = await startCloud();
});

afterAll(async () => {
  if (app) await closeApp(app);
  await browser?.close();
  await cloud?.stop();
});

it('draws the login dialog, the cloud view with two spaces and the settings dialog', async () => {
  app = await openCloudApp(browser, cloud.api);
  const { page } = app;
  await page.click('#btn-login-side');
  await page.fill('#login-phone', '13700137000');
  await page.screenshot({ path: join(OUT, 'cloud-login.png') });
  const box = await page.locator('#dlg-login').boundingBox();
  expect(box!.x).toBeGreaterThan(300);

  await signIn(page, cloud, '13700137000', '茶博士');
  await page.click('[data-nav="cloud"]');
  await page.click('#nav-spaces [data-action="new"]');
  await page.fill('#newsp-name', '茶苑校对组');
  await page.click('#newsp-go');
  await page.waitForFunction(() => document.getElementById('space-name')!.textContent === '茶苑校对组');
  await page.screenshot({ path: join(OUT, 'cloud-view.png') });

  await page.click('#sp-settings');
  await page.click('#set-make-invite');
  await page.waitForSelector('#set-code');
  await page.screenshot({ path: join(OUT, 'cloud-settings.png') });
  const dlg = await page.locator('#dlg-space').boundingBox();
  expect(dlg!.width).toBeGreaterThan(800);
});
