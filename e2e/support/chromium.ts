// Debian's Chromium, started the way this closed network needs: no background connections,
// headless. Playwright gives every launch a fresh temporary profile of its own.
import { chromium, type Browser } from 'playwright-core';
import { join } from 'node:path';

export const CHROMIUM = process.env.KVCUT_CHROMIUM ?? '/usr/bin/chromium';

export async function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// The host executable under test: the Makefile's build unless KVCUT_BIN names another one.
export const HOST_BIN = process.env.KVCUT_BIN ?? join(process.cwd(), 'build', 'host', 'kestavo-cut');
