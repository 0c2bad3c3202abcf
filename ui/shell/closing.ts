import { appWindow, on } from '../host';

/** Answers whether the window may close now; false keeps it open (the guard handled the request). */
export type CloseGuard = () => boolean | Promise<boolean>;

const guards: CloseGuard[] = [];

/** The editor (back to the home page) and a running export (ask first) hold the close here. */
export function registerCloseGuard(guard: CloseGuard): void {
  guards.push(guard);
}

async function onCloseRequested(): Promise<void> {
  for (const guard of [...guards].reverse()) {
    if (!(await guard())) return;
  }
  await appWindow.destroy();
}

/** A close request only asks: nothing closes unless every guard lets it. */
export function handleCloseRequests(): void {
  let busy = false;
  on('window-close-requested', () => {
    if (busy) return;
    busy = true;
    onCloseRequested()
      .catch((err) => console.warn('close failed', err))
      .finally(() => (busy = false));
  });
}
