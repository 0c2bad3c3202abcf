// A throwaway web server on 127.0.0.1 for browser tests of UI modules: it bundles one entry
// script with esbuild and serves it with a blank page and the built UI's font files.
import { build } from 'esbuild';
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import type { AddressInfo } from 'node:net';
import { join, normalize } from 'node:path';

export interface HarnessServer {
  url: string;
  close(): Promise<void>;
}

const PAGE = '<!doctype html><meta charset="utf-8"><body><script type="module" src="/harness.js"></script>';
/** The built UI's fonts (npm run build puts them there). */
export const FONTS = join(process.cwd(), 'ui', 'dist', 'fonts');

export async function bundle(entry: string): Promise<string> {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'esm',
    target: 'es2022',
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0]!.text;
}

async function fontFile(path: string): Promise<Buffer | null> {
  const file = normalize(join(FONTS, path.slice('/fonts/'.length)));
  if (!file.startsWith(FONTS + '/')) return null;
  return readFile(file).catch(() => null);
}

/** Extra files the harness serves, by path: content type and body. */
export type ExtraFiles = Record<string, { type: string; body: string }>;

export async function startHarness(entry: string, extra: ExtraFiles = {}): Promise<HarnessServer> {
  const script = await bundle(entry);
  const server: Server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const reply = (status: number, type: string, body: string | Buffer) => {
      res.writeHead(status, { 'content-type': type });
      res.end(body);
    };
    if (path === '/') return reply(200, 'text/html; charset=utf-8', PAGE);
    if (path === '/harness.js') return reply(200, 'text/javascript', script);
    const file = extra[path];
    if (file) return reply(200, file.type, file.body);
    if (path.startsWith('/fonts/')) {
      void fontFile(path).then((data) => (data ? reply(200, 'font/ttf', data) : reply(404, 'text/plain', 'not found')));
      return;
    }
    reply(404, 'text/plain', 'not found');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
