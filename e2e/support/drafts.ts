// Steps through the library and the editor as a user takes them, for the browser-mode tests.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';

/** "＋ 开始创作": the new draft opens in the editor. */
export async function createDraft(page: Page): Promise<string> {
  await page.click('#btn-new');
  await page.waitForSelector('#editor:not([hidden])');
  return page.inputValue('#draft-name');
}

/** Leaves the editor through a close request (the window's close button) and waits for the library's refreshed table. */
export async function backHome(page: Page): Promise<void> {
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        document.addEventListener('library-drawn', () => resolve(), { once: true });
        void fetch('/win/close', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
      }),
  );
  await page.waitForSelector('#home:not([hidden])');
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function row(page: Page, name: string): Locator {
  return page.locator('#draft-rows tr', {
    has: page.locator('.row-name', { hasText: new RegExp(`^${escapeRegExp(name)}$`) }),
  });
}

export async function rowNames(page: Page): Promise<string[]> {
  return page.locator('#draft-rows .row-name').allTextContents();
}

export async function menu(page: Page, name: string, action: string): Promise<void> {
  await row(page, name).click({ button: 'right' });
  await page.click(`#row-menu [data-act="${action}"]`);
}

export function draftsDir(dataDir: string): string {
  return join(dataDir, 'drafts');
}

/** The stored drafts by name: name → directory key. */
export function storedDrafts(dataDir: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const key of readdirSync(draftsDir(dataDir))) {
    try {
      const draft = JSON.parse(readFileSync(join(draftsDir(dataDir), key, 'draft.json'), 'utf8')) as { name: string };
      found.set(draft.name, key);
    } catch {
      // not a draft directory
    }
  }
  return found;
}
