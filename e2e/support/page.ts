import type { Browser, Page } from 'playwright-core';

export const UA = {
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
  win: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
} as const;

export type Agent = keyof typeof UA;

/**
 * A page of the application as seen by a browser posing as `agent`, at the window's size;
 * `prepare` runs before the page loads (routes that must catch its first requests).
 */
export async function openApp(
  browser: Browser,
  url: string,
  agent: Agent,
  prepare?: (page: Page) => Promise<void>,
): Promise<Page> {
  const context = await browser.newContext({
    userAgent: UA[agent],
    viewport: { width: 1180, height: 760 },
    hasTouch: agent === 'ipad',
  });
  const page = await context.newPage();
  page.on('pageerror', (err) => console.error(`[${agent}] page error:`, err.message));
  await prepare?.(page);
  await page.goto(url);
  return page;
}

/** Waits until the start sequence has run to its end. */
export async function booted(page: Page): Promise<void> {
  await page.waitForSelector('body[data-booted="true"]', { state: 'attached' });
}
