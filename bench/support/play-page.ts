// The host in browser mode with its page open in Chromium and the playback/cover probes
// (./play-harness.ts) loaded into it, so that they reach the host as the application does.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { launchChromium } from '../../e2e/support/chromium';
import { bundle } from '../../e2e/support/harness-server';
import { startHost, type ServedHost } from '../../e2e/support/host';
import { booted, openApp } from '../../e2e/support/page';
import type { PlayProbes } from './play-harness';

export interface PlayPage {
  page: Page;
  host: ServedHost;
  /** A folder for the benchmark's media fixtures, removed with the host. */
  root: string;
  cdp: CDPSession;
  /** A session with the browser itself (its processes, their CPU time). */
  browserCdp: CDPSession;
  /** The browser's renderer processes (the page's and spare ones that stay idle). */
  rendererPids: number[];
  call<K extends keyof PlayProbes>(
    name: K,
    ...args: Parameters<PlayProbes[K]>
  ): Promise<Awaited<ReturnType<PlayProbes[K]>>>;
  close(): Promise<void>;
}

async function rendererPids(session: CDPSession): Promise<number[]> {
  const { processInfo } = (await session.send('SystemInfo.getProcessInfo')) as {
    processInfo: { type: string; id: number }[];
  };
  return processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
}

export async function openPlayPage(): Promise<PlayPage> {
  const script = await bundle(join(process.cwd(), 'bench', 'support', 'play-harness.ts'));
  const root = mkdtempSync(join(tmpdir(), 'kvcut-play-'));
  const host = await startHost({ root });
  const browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
  const close = async () => {
    await browser.close();
    await host.stop();
    rmSync(root, { recursive: true, force: true });
  };
  try {
    const page = await openApp(browser, host.url, 'linux');
    await booted(page);
    await page.addScriptTag({ content: script, type: 'module' });
    await page.waitForFunction(() => 'kvPlay' in window);
    const cdp = await page.context().newCDPSession(page);
    const call: PlayPage['call'] = (name, ...args) =>
      page.evaluate(
        ([n, a]) => {
          const probes = (window as unknown as { kvPlay: Record<string, (...x: unknown[]) => unknown> }).kvPlay;
          return probes[n as string]!(...(a as unknown[]));
        },
        [name, args] as const,
      ) as never;
    const browserCdp = await browser.newBrowserCDPSession();
    return { page, host, root, cdp, browserCdp, rendererPids: await rendererPids(browserCdp), call, close };
  } catch (e) {
    await close();
    throw e;
  }
}
