// Host events arrive on one Server-Sent Events stream shared by every listener. EventSource
// reconnects by itself; events sent while it is down are lost, as with any event nobody hears.

/** Bytes of one transfer so far; `total` is 0 while unknown. */
export interface TransferProgress {
  id: string;
  done: number;
  total: number;
}

/** A drag over the window, in page coordinates; enter and drop name the dragged files. */
export interface DragPoint {
  x: number;
  y: number;
}
export interface DragFiles extends DragPoint {
  paths: string[];
}

/** Every event the host sends, by name, with its payload. */
export interface HostEvents {
  /** Seconds of output `run_ffmpeg` has reached. */
  'ffmpeg-progress': number;
  'transfer-progress': TransferProgress;
  /** The window's close button or the desktop asks; the page decides (close guards). */
  'window-close-requested': Record<string, never>;
  /** Device pixels. */
  'window-resized': { width: number; height: number };
  'window-maximized': { maximized: boolean };
  'window-fullscreen': { fullscreen: boolean };
  'drag-enter': DragFiles;
  'drag-over': DragPoint;
  'drag-leave': Record<string, never>;
  'drag-drop': DragFiles;
}

export type HostEventName = keyof HostEvents;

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
export function on<E extends HostEventName>(event: E, cb: (payload: HostEvents[E]) => void): () => void {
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
