// The transfer engine driven inside the application's page (see transfer-harness.ts), and drafts
// with media written straight to disk for it to move.
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { callInPage } from './harness-page';
import { bundle } from './harness-server';
import type { TransferHarness } from './transfer-harness';

let script: Promise<string> | null = null;

/** Loads the engine into the page and adopts the page's saved sign-in. */
export async function loadEngine(page: Page): Promise<void> {
  script ??= bundle(join(process.cwd(), 'e2e', 'support', 'transfer-harness.ts'));
  await page.addScriptTag({ content: await script, type: 'module' });
  await page.waitForFunction(() => 'kvx' in window);
  await kvx(page, 'signIn');
}

export function kvx<K extends keyof TransferHarness>(
  page: Page,
  name: K,
  ...args: Parameters<TransferHarness[K]>
): Promise<Awaited<ReturnType<TransferHarness[K]>>> {
  return callInPage(page, 'kvx', name, args) as Promise<Awaited<ReturnType<TransferHarness[K]>>>;
}

/** Waits until the task has moved at least `fraction` of its total. */
export async function waitProgress(page: Page, id: string, fraction: number): Promise<void> {
  await page.waitForFunction(
    ([i, f]) => {
      const t = (window as unknown as { kvx: TransferHarness }).kvx.task(i as string);
      return t.total > 0 && (t.base + t.cur) / t.total >= (f as number);
    },
    [id, fraction] as const,
    { polling: 20, timeout: 60_000 },
  );
}

export const md5File = (path: string): string => createHash('md5').update(readFileSync(path)).digest('hex');

/** A file of `size` random bytes. */
export function randomFile(path: string, size: number): string {
  mkdirSync(join(path, '..'), { recursive: true });
  const chunk = 8 << 20;
  writeFileSync(path, '');
  for (let at = 0; at < size; at += chunk) writeFileSync(path, randomBytes(Math.min(chunk, size - at)), { flag: 'a' });
  return path;
}

export interface MaterialSpec {
  id: string;
  kind: 'audio' | 'video' | 'image' | 'srt';
  name: string;
  path: string;
}

/** Writes draft.json of a new draft directory under the drafts root and answers the directory. */
export function writeDraft(
  dataDir: string,
  id: string,
  parts: { name: string; materials: MaterialSpec[]; updatedAt?: number; [k: string]: unknown },
): string {
  const dir = join(dataDir, 'drafts', id);
  mkdirSync(dir, { recursive: true });
  const draft = {
    schema: 1,
    id,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    cues: [{ id: 'c1', start: 0, end: 1, text: '第一句' }],
    ...parts,
    materials: parts.materials.map((m) => ({ size: 1, duration: 1, ...m })),
  };
  writeFileSync(join(dir, 'draft.json'), JSON.stringify(draft));
  return dir;
}

export const readJson = (path: string): Record<string, any> => JSON.parse(readFileSync(path, 'utf8'));

/** Edits draft.json as the editor would: the change and a later `updatedAt`. */
export function editDraft(dir: string, change: (d: Record<string, any>) => void): void {
  const d = readJson(join(dir, 'draft.json'));
  change(d);
  d.updatedAt = Date.now();
  writeFileSync(join(dir, 'draft.json'), JSON.stringify(d));
}
