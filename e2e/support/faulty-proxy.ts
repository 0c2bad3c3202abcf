// A front for the real cloud service that passes every request through, except the ones a test
// tells it to spoil: the misbehaving answers a proxy or a broken deployment gives.
import { createServer, request, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export type Fault =
  { kind: 'html'; status: number } | { kind: 'json'; status: number; body: unknown } | { kind: 'huge'; bytes: number };

export interface FaultyProxy {
  api: string;
  /** Spoils the answers to `method path` (path relative to the API base) until cleared. */
  spoil(method: string, path: string, fault: Fault | null): void;
  close(): Promise<void>;
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-expose-headers': 'X-Member-Token',
};

function answerFault(res: ServerResponse, fault: Fault): void {
  if (fault.kind === 'html') {
    res.writeHead(fault.status, { ...CORS, 'content-type': 'text/html' });
    res.end('<!doctype html><html><body><h1>Bad Gateway</h1></body></html>');
  } else if (fault.kind === 'json') {
    res.writeHead(fault.status, { ...CORS, 'content-type': 'application/json' });
    res.end(JSON.stringify(fault.body));
  } else {
    res.writeHead(200, { ...CORS, 'content-type': 'application/json', 'content-length': String(fault.bytes) });
    const chunk = Buffer.alloc(1 << 20, 0x20);
    let left = fault.bytes;
    const pump = () => {
      while (left > 0) {
        const n = Math.min(left, chunk.length);
        left -= n;
        if (!res.write(chunk.subarray(0, n))) return void res.once('drain', pump);
      }
      res.end();
    };
    pump();
  }
}

export async function startFaultyProxy(upstreamApi: string): Promise<FaultyProxy> {
  const up = new URL(upstreamApi);
  const faults = new Map<string, Fault>();
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const path = (req.url ?? '/').replace(/^\/api\/cut/, '');
    const fault = req.method === 'OPTIONS' ? undefined : faults.get(`${req.method} ${path}`);
    if (fault) {
      req.resume();
      return answerFault(res, fault);
    }
    const fwd = request(
      {
        host: up.hostname,
        port: up.port,
        method: req.method,
        path: req.url,
        headers: { ...req.headers, host: up.host },
      },
      (upRes) => {
        res.writeHead(upRes.statusCode ?? 502, upRes.headers);
        upRes.pipe(res);
      },
    );
    fwd.on('error', () => {
      res.writeHead(502);
      res.end();
    });
    req.pipe(fwd);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    api: `http://127.0.0.1:${port}/api/cut`,
    spoil(method, path, fault) {
      if (fault) faults.set(`${method} ${path}`, fault);
      else faults.delete(`${method} ${path}`);
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
