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

export function kv<K extends keyof Harness>(
  page: Page,
  name: K,
  ...args: Parameters<Harness[K]>
): Promise<Awaited<ReturnType<Harness[K]>>> {
  return page.evaluate(
    ([n, a]) => {
      const harness = (window as unknown as { kv: Record<string, (...x: unknown[]) => unknown> }).kv;
      return harness[n as string]!(...(a as unknown[]));
    },
    [name, args] as const,
  ) as Promise<Awaited<ReturnType<Harness[K]>>>;
}
