// The host is killed outright, again and again, around the moment the editor's autosave writes a
// large draft: whatever instant the kill lands on, draft.json must hold a whole draft, the one
// before the edit or the one after it.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { draftJson, newDraft } from '../ui/model/draft';
import { launchChromium } from './support/chromium';
import { row } from './support/drafts';
import { startHost } from './support/host';
import { booted, openApp } from './support/page';

const CUES = 20_000;
const ROUNDS = 8;

let browser: Browser;
let root: string;
let draftFile: string;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'kvcut-durable-'));
  const draft = newDraft('版本起点');
  for (let i = 0; i < CUES; i++) {
    draft.cues.push({ id: `c${i}`, start: i * 2, end: i * 2 + 1.5, text: `第 ${i} 条字幕，用来把草稿撑大一些。` });
  }
  const dir = join(root, 'data', 'com.kestavo.cut', 'drafts', draft.id);
  mkdirSync(dir, { recursive: true });
  draftFile = join(dir, 'draft.json');
  writeFileSync(draftFile, draftJson(draft));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  rmSync(root, { recursive: true, force: true });
});

describe('autosave under SIGKILL', () => {
  it('leaves draft.json whole: the old state or the new one', async () => {
    let before = '版本起点';
    const seen = new Set<string>();
    for (let round = 0; round < ROUNDS; round++) {
      const host = await startHost({ root });
      const page = await openApp(browser, host.url, 'linux');
      try {
        await booted(page);
        await row(page, before).click();
        await page.waitForSelector('#editor:not([hidden])');
        const after = `版本${round}`;
        await page.fill('#draft-name', after);
        await page.press('#draft-name', 'Enter');
        // Around the 800 ms autosave: before it, while it writes, after it; the last round
        // surely after it, so that the new state is seen at least once.
        await page.waitForTimeout(round === ROUNDS - 1 ? 3000 : 600 + round * 150);
        await host.kill();
        const stored = JSON.parse(readFileSync(draftFile, 'utf8')) as { name: string; cues: unknown[] };
        expect([before, after]).toContain(stored.name);
        expect(stored.cues).toHaveLength(CUES);
        seen.add(stored.name === after ? 'new' : 'old');
        before = stored.name;
      } finally {
        await page.context().close();
        await host.kill();
      }
    }
    expect(seen.has('new')).toBe(true);
  });
});
