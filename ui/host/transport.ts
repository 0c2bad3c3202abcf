// The page talks to the host over its own loopback origin: commands and window operations are
// POSTs whose answer is JSON, raw bytes, or (on failure) the error text as plain text.

export type Answer = unknown;

async function readAnswer(res: Response): Promise<Answer> {
  if (!res.ok) {
    const text = await res.text().catch(() => '');
    // Only the host's own failures carry a meaningful body; anything else still has to reach the
    // caller as one text so that the rest of the page can show it unchanged.
    throw text !== '' ? text : `HTTP ${res.status}`;
  }
  const type = res.headers.get('content-type') ?? '';
  if (type.startsWith('application/octet-stream')) return res.arrayBuffer();
  const body = await res.text();
  return body === '' ? null : JSON.parse(body);
}

export async function post(path: string, body: BodyInit, headers: Record<string, string>): Promise<Answer> {
  let res: Response;
  try {
    res = await fetch(path, { method: 'POST', body, headers, credentials: 'same-origin' });
  } catch (err) {
    throw err instanceof Error ? err.message : String(err);
  }
  return readAnswer(res);
}

export function postJson(path: string, args: object = {}): Promise<Answer> {
  return post(path, JSON.stringify(args), { 'content-type': 'application/json' });
}
