// The playhead the timeline draws and moves. Until the player drives it, it is a plain time with
// listeners; the player takes it over by seeking it and reporting playing and pausing here.
export type PlayheadListener = (time: number) => void;

export class Playhead {
  time = 0;
  playing = false;
  private readonly listeners = new Set<PlayheadListener>();
  /** Called when a gesture needs playback to stop (the tablet playhead drag). */
  onPause: () => void = () => {
    this.playing = false;
  };

  on(listener: PlayheadListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  seek(t: number): void {
    const time = Number.isFinite(t) ? Math.max(0, t) : 0;
    if (time === this.time) return;
    this.time = time;
    for (const listener of [...this.listeners]) listener(time);
  }

  pause(): void {
    this.onPause();
  }
}
