// The real editor page (browser mode, Chromium) open on a draft of `count` cues, for the
// benchmarks that type or slide in it.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { newDraft } from '../../ui/model/draft';
import { launchChromium } from '../../e2e/support/chromium';
import { row } from '../../e2e/support/drafts';
import { startHost } from '../../e2e/support/host';
import { booted, openApp } from '../../e2e/support/page';
import { seedDraft } from '../../e2e/support/timeline';

export interface CueEditor {
  page: Page;
  close(): Promise<void>;
}

export async function openCueEditor(count: number): Promise<CueEditor> {
  const root = mkdtempSync(join(tmpdir(), 'kvcut-cue-editor-'));
  const draft = newDraft('五千条');
  for (let i = 0; i < count; i++)
    draft.cues.push({ id: `c${i}`, start: i * 2, end: i * 2 + 1.6, text: `第 ${i + 1} 句字幕，校对用的文字` });
  seedDraft(join(root, 'data', 'com.kestavo.cut'), draft);
  const host = await startHost({ root });
  const browser = await launchChromium();
  const close = async () => {
    await browser.close();
    await host.stop();
  };
  try {
    const page = await openApp(browser, host.url, 'linux');
    await booted(page);
    await row(page, '五千条').click();
    await page.waitForSelector('#editor:not([hidden])');
    return { page, close };
  } catch (e) {
    await close();
    throw e;
  }
}
