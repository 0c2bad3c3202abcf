// The works browser against a real service: folders, works, the recycle bin, the row actions and
// the rules of disabled spaces and tablets.
import { beforeAll, describe, expect, it } from 'vitest';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Cloud } from './support/cloud';
import { cloudUser, type CloudUser } from './support/cloud-api';
import { savedAuth, signIn, type CloudApp } from './support/cloud-app';
import { cloudSuite } from './support/cloud-suite';
import { booted, openApp } from './support/page';

const suite = cloudSuite();
let cloud: Cloud;

beforeAll(() => {
  cloud = suite.cloud();
});

async function user(phone: string, nickname: string): Promise<{ app: CloudApp; page: Page; api: CloudUser }> {
  const app = await suite.open();
  await signIn(app.page, cloud, phone, nickname);
  await app.page.click('[data-nav="cloud"]');
  await app.page.waitForSelector('#space-name');
  return { app, page: app.page, api: cloudUser(cloud, savedAuth(app)!.token) };
}

const names = (page: Page) => page.$$eval('#cloud-rows .row-name', (r) => r.map((x) => x.textContent));

async function refreshed(page: Page): Promise<void> {
  const drawn = page.evaluate(() => new Promise((r) => document.addEventListener('cloud-drawn', r, { once: true })));
  await page.click('#cloud-refresh');
  await drawn;
}

describe('the works table', () => {
  it('smoke', async () => {
    const { page, api } = await user('13600136000', '阿珍');
    const sid = await api.spaceId('我的空间');
    const f = await api.folder(sid, '资料');
    await api.work(sid, '第10集', null);
    await api.work(sid, '第2集', null, 3);
    await api.work(sid, '第1集', f);
    await api.work(sid, '还没传完', null, 0);
    await refreshed(page);
    console.log(await names(page));
    await page.screenshot({ path: '/tmp/works-shots/table.png' });
  });
});
