// Full-screen playback: the stage and transport cover the window on black, the bar fades away
// and comes back with the mouse, and on desktop the window itself goes full screen.
import { appWindow } from '../host';
import { platformShortcutLabel } from '../shell/shortcuts';

export const FS_TITLE_ENTER = '全屏播放（⌘⇧F，Esc 退出）';
export const FS_TITLE_LEAVE = '退出全屏（Esc）';
const BAR_SHOW_MS = 2500;
const RESIZE_GRACE_MS = 1500;

export interface FullscreenHost {
  tablet: boolean;
  status(text: string): void;
  /** The look changed: lay the stage out again, redraw the overlay without the frame. */
  changed(on: boolean): void;
}

export class Fullscreen {
  on = false;
  private switchedAt = 0;
  private ownSystem = false;
  private barTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly host: FullscreenHost,
    private readonly button: HTMLElement | null,
    private readonly bar: HTMLElement | null,
  ) {
    this.setTitle();
    document.addEventListener('mousemove', () => this.on && this.showBar());
    window.addEventListener('resize', () => void this.checkSystemExit());
  }

  async set(on: boolean): Promise<void> {
    if (on === this.on) return;
    this.on = on;
    this.switchedAt = performance.now();
    document.body.classList.toggle('fs', on);
    if (on) this.showBar();
    else this.clearBar();
    this.setTitle();
    if (!this.host.tablet) await this.system(on);
    this.host.changed(on);
  }

  private async system(on: boolean): Promise<void> {
    try {
      if (on) {
        if (await appWindow.isFullscreen()) return;
        await appWindow.setFullscreen(true);
        this.ownSystem = true;
      } else if (this.ownSystem) {
        this.ownSystem = false;
        await appWindow.setFullscreen(false);
      }
    } catch (err) {
      if (on) this.host.status(`全屏失败：${err instanceof Error ? err.message : String(err)}`);
    }
  }

  /** The user left the system's full screen by its own controls: drop the look too. */
  private async checkSystemExit(): Promise<void> {
    if (!this.on || !this.ownSystem || this.host.tablet) return;
    if (performance.now() - this.switchedAt <= RESIZE_GRACE_MS) return;
    if (await appWindow.isFullscreen().catch(() => true)) return;
    this.ownSystem = false;
    this.on = false;
    document.body.classList.remove('fs');
    this.clearBar();
    this.setTitle();
    this.host.changed(false);
  }

  private setTitle(): void {
    if (this.button) this.button.title = platformShortcutLabel(this.on ? FS_TITLE_LEAVE : FS_TITLE_ENTER);
  }

  private showBar(): void {
    document.body.classList.add('fs-bar');
    if (this.barTimer !== null) clearTimeout(this.barTimer);
    this.barTimer = setTimeout(() => {
      this.barTimer = null;
      // It stays while the pointer rests on it.
      if (this.bar?.matches(':hover')) this.showBar();
      else document.body.classList.remove('fs-bar');
    }, BAR_SHOW_MS);
  }

  private clearBar(): void {
    if (this.barTimer !== null) clearTimeout(this.barTimer);
    this.barTimer = null;
    document.body.classList.remove('fs-bar');
  }
}
