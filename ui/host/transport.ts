// The page talks to the host over its own loopback origin: commands and window operations are
// PUTs whose answer is JSON, raw bytes, or (on failure) the error text as plain text. Binary answers
// take the same way: in the window it hands a page 10 MB faster than a URI scheme of the window's
// own (bench/binary-answers.sh measures both).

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

/**
 * One call. PUT rather than POST on the loopback: WebKit opens a new connection for every POST
 * (a request it may not resend) and reuses a kept-alive one for PUT.
 */
export async function send(path: string, body: BodyInit, headers: Record<string, string>): Promise<Answer> {
  let res: Response;
  try {
    res = await fetch(path, { method: 'PUT', body, headers, credentials: 'same-origin' });
  } catch (err) {
    throw err instanceof Error ? err.message : String(err);
  }
  return readAnswer(res);
}

export function sendJson(path: string, args: object = {}): Promise<Answer> {
  return send(path, JSON.stringify(args), { 'content-type': 'application/json' });
}
