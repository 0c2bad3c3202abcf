// Host events arrive on one Server-Sent Events stream shared by every listener. EventSource
// reconnects by itself; events sent while it is down are lost, as with any event nobody hears.

type Callback = (payload: unknown) => void;

const listeners = new Map<string, Set<Callback>>();
let source: EventSource | null = null;

function attach(name: string): void {
  source?.addEventListener(name, (ev) => {
    const data = (ev as MessageEvent<string>).data;
    let payload: unknown = null;
    try {
      payload = data === '' ? null : JSON.parse(data);
    } catch {
      payload = data;
    }
    for (const cb of [...(listeners.get(name) ?? [])]) cb(payload);
  });
}

function ensureSource(): void {
  if (source) return;
  source = new EventSource('/events', { withCredentials: true });
  for (const name of listeners.keys()) attach(name);
}

/** Subscribes to a host event; the returned function unsubscribes. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): () => void {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
    attach(event);
  }
  const fn = cb as Callback;
  set.add(fn);
  ensureSource();
  return () => {
    set.delete(fn);
  };
}
