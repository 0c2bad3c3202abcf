// Host events delivered by the test instead of the host: the page's event stream is answered here,
// each connection ending at once with a short retry, and a queued event goes out on the next one.
import type { Page, Route } from 'playwright-core';

export interface EventInjector {
  /** Resolves once the page has reconnected after the event, so the event has been handled. */
  send(name: string, payload: unknown): Promise<void>;
  /** performance-clock milliseconds (Date.now) when the latest event went out. */
  lastServedAt: number;
}

/**
 * `retryMs` is how soon the page comes back for the next event: short for tests, long where the
 * reconnections would otherwise take processor time from what is being measured.
 */
export async function injectEvents(page: Page, retryMs = 20): Promise<EventInjector> {
  const queue: { body: string; served: () => void }[] = [];
  let delivered: (() => void) | null = null;
  const injector: EventInjector = {
    lastServedAt: 0,
    send: (name, payload) =>
      new Promise<void>((resolve) =>
        queue.push({ body: `event: ${name}\ndata: ${JSON.stringify(payload)}\n\n`, served: resolve }),
      ),
  };
  await page.route('**/events', async (route: Route) => {
    delivered?.();
    delivered = null;
    const next = queue.shift();
    if (next) {
      delivered = next.served;
      injector.lastServedAt = Date.now();
    }
    await route.fulfill({
      status: 200,
      headers: { 'content-type': 'text/event-stream', 'cache-control': 'no-store' },
      body: `retry: ${retryMs}\n\n${next?.body ?? ''}`,
    });
  });
  return injector;
}
