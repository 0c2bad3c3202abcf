// The hooks of a cloud test file (kept apart so that benchmarks can use cloud-app without vitest).
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium } from './chromium';
import { startCloud, type Cloud } from './cloud';
import { closeApp, openCloudApp, type CloudApp } from './cloud-app';

/**
 * One browser and one cloud service for a test file (started with `config`, the service's
 * configuration); applications opened with `open` are closed after each test.
 */
export function cloudSuite(config?: object): {
  browser(): Browser;
  cloud(): Cloud;
  open(api?: string, root?: string): Promise<CloudApp>;
} {
  let browser: Browser;
  let cloud: Cloud;
  const apps: CloudApp[] = [];
  beforeAll(async () => {
    browser = await launchChromium();
    cloud = await startCloud(config);
  });
  afterEach(async () => {
    for (const a of apps.splice(0)) await closeApp(a);
  });
  afterAll(async () => {
    await browser?.close();
    await cloud?.stop();
  });
  return {
    browser: () => browser,
    cloud: () => cloud,
    async open(api, root) {
      const a = await openCloudApp(browser, api ?? cloud.api, root);
      apps.push(a);
      return a;
    },
  };
}
