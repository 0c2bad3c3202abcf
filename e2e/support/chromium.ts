// Debian's Chromium, started the way this closed network needs: no background connections,
// headless. Playwright gives every launch a fresh temporary profile of its own.
import { chromium, type Browser } from 'playwright-core';
import { join } from 'node:path';

export const CHROMIUM = process.env.KVCUT_CHROMIUM ?? '/usr/bin/chromium';

export const CHROMIUM_SWITCHES: readonly string[] = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** `extra`: further switches for one caller (the sound benchmarks let pages play without a click). */
export async function launchChromium(extra: readonly string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_SWITCHES, ...extra] });
}

// The host executable under test: the Makefile's build unless KVCUT_BIN names another one.
export const HOST_BIN = process.env.KVCUT_BIN ?? join(process.cwd(), 'build', 'host', 'kestavo-cut');
