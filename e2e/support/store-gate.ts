// A front for the cloud service's object store (its pre-signed addresses point here through the
// service's `publicBase`) that can hold file uploads half-way, so that a test sees a transfer that
// is really running: the bytes sent so far are read, the rest waits until the test lets go.
import { createServer, request, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface StoreGate {
  origin: string;
  /** Where requests go on to (set once the service runs, since it needs our origin first). */
  setUpstream(origin: string): void;
  /** Holds every following upload after `bytes` of it have arrived, until `release`. */
  hold(bytes: number): void;
  /** Resolves once a held upload has stopped at its mark. */
  held(): Promise<void>;
  release(): void;
  close(): Promise<void>;
}

export async function startStoreGate(): Promise<StoreGate> {
  let upstream: URL | null = null;
  let holdAt: number | null = null;
  const paused = new Set<IncomingMessage>();
  let onHeld: (() => void) | null = null;

  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const fwd = request(
      {
        host: upstream!.hostname,
        port: upstream!.port,
        method: req.method,
        path: req.url,
        headers: { ...req.headers, host: upstream!.host },
      },
      (up) => {
        res.writeHead(up.statusCode ?? 502, up.headers);
        up.pipe(res);
      },
    );
    fwd.on('error', () => res.destroy());
    req.on('close', () => paused.delete(req));
    const limit = req.method === 'PUT' ? holdAt : null;
    let seen = 0;
    req.on('data', (chunk: Buffer) => {
      seen += chunk.length;
      fwd.write(chunk);
      if (limit !== null && seen >= limit && !paused.has(req) && holdAt !== null) {
        req.pause();
        paused.add(req);
        onHeld?.();
      }
    });
    req.on('end', () => fwd.end());
    req.on('aborted', () => fwd.destroy());
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    setUpstream: (origin) => (upstream = new URL(origin)),
    hold: (bytes) => (holdAt = bytes),
    held: () =>
      new Promise<void>((resolve) => {
        if (paused.size > 0) return resolve();
        onHeld = () => {
          onHeld = null;
          resolve();
        };
      }),
    release() {
      holdAt = null;
      for (const req of paused) req.resume();
      paused.clear();
    },
    close: () =>
      new Promise<void>((r) => {
        server.closeAllConnections();
        server.close(() => r());
      }),
  };
}
