// Opens the renderer harness in Chromium and calls its probes by name.
import type { Browser, Page } from 'playwright-core';
import { join } from 'node:path';
import { launchChromium } from './chromium';
import { startHarness, type HarnessServer } from './harness-server';
import type { Harness } from './text-harness';

export interface HarnessSession {
  browser: Browser;
  server: HarnessServer;
  open(): Promise<Page>;
  close(): Promise<void>;
}

export async function startTextHarness(): Promise<HarnessSession> {
  const server = await startHarness(join(process.cwd(), 'e2e', 'support', 'text-harness.ts'));
  const browser = await launchChromium();
  return {
    browser,
    server,
    async open() {
      const page = await browser.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => 'kv' in window);
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** Calls `window[global][name](...args)` in the page: the probes a harness script put there. */
export function callInPage(page: Page, global: string, name: string, args: readonly unknown[]): Promise<unknown> {
  return page.evaluate(
    ([g, n, a]) => {
      const harness = (window as unknown as Record<string, Record<string, (...x: unknown[]) => unknown>>)[g as string]!;
      return harness[n as string]!(...(a as unknown[]));
    },
    [global, name, args] as const,
  );
}

export function kv<K extends keyof Harness>(
  page: Page,
  name: K,
  ...args: Parameters<Harness[K]>
): Promise<Awaited<ReturnType<Harness[K]>>> {
  return callInPage(page, 'kv', name, args) as Promise<Awaited<ReturnType<Harness[K]>>>;
}
