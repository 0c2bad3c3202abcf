// The stage's pictures: one element per material, made before it is needed, shown only while
// its clip is current. Videos are always muted (their sound comes from the sound engine) and
// follow the engine's clock within the tolerances of `videoFix`.
import { convertFileSrc } from '../host';
import type { Draft, Material } from '../model';
import { currentVisual, pictureBox, videoFix } from './compose';

type Media = HTMLVideoElement | HTMLImageElement;

interface Entry {
  el: Media;
  path: string;
}

function makeElement(material: Material): Media {
  const src = convertFileSrc(material.path);
  if (material.kind === 'image') {
    const img = document.createElement('img');
    img.src = src;
    img.alt = '';
    return prepare(img);
  }
  const video = document.createElement('video');
  video.muted = true;
  video.defaultMuted = true;
  video.playsInline = true;
  video.preload = 'auto';
  video.src = src;
  return prepare(video);
}

function prepare<T extends Media>(el: T): T {
  el.className = 'stage-media-el';
  el.hidden = true;
  el.draggable = false;
  return el;
}

function release(el: Media): void {
  if (el instanceof HTMLVideoElement) {
    el.pause();
    el.removeAttribute('src');
    el.load();
  } else el.removeAttribute('src');
  el.remove();
}

export class MediaPool {
  private readonly els = new Map<string, Entry>();

  constructor(
    private readonly stage: HTMLElement,
    /** Elements go under it, so the texts stay on top. */
    private readonly overlay: HTMLElement,
  ) {}

  /** An element for the material of every visual clip, replaced when its file changed. */
  ensure(draft: Draft): void {
    const byId = new Map(draft.materials.map((m) => [m.id, m]));
    for (const clip of draft.visual) {
      const m = byId.get(clip.materialId);
      if (!m || m.kind === 'audio' || m.kind === 'srt' || !m.path) continue;
      const have = this.els.get(m.id);
      if (have && have.path === m.path) continue;
      if (have) release(have.el);
      const el = makeElement(m);
      this.stage.insertBefore(el, this.overlay);
      this.els.set(m.id, { el, path: m.path });
    }
  }

  clear(): void {
    for (const { el } of this.els.values()) release(el);
    this.els.clear();
  }

  /** Shows the picture of time t and keeps a video on the clock. */
  sync(draft: Draft, t: number, playing: boolean, W: number, H: number, speed = 1): void {
    const now = currentVisual(draft, t);
    const shownId = now?.material ? now.material.id : null;
    for (const [id, { el }] of this.els) {
      if (id === shownId) continue;
      el.hidden = true;
      if (el instanceof HTMLVideoElement && !el.paused) el.pause();
    }
    if (!now || !now.material) return;
    const entry = this.els.get(now.material.id);
    if (!entry) return;
    const { el } = entry;
    const box = pictureBox(now.material, now.clip, W, H);
    Object.assign(el.style, { left: `${box.x}%`, top: `${box.y}%`, width: `${box.w}%`, height: `${box.h}%` });
    el.hidden = false;
    if (el instanceof HTMLVideoElement) {
      if (el.playbackRate !== speed) el.playbackRate = speed;
      followClock(el, now.clip.in + (t - now.clip.start), playing);
    }
  }
}

function followClock(video: HTMLVideoElement, m: number, playing: boolean): void {
  const fix = videoFix(playing, video.paused, video.currentTime, m);
  try {
    if (fix === 'start') {
      video.currentTime = m;
      // A refused start (no data yet, a policy) leaves the picture still; the sound goes on.
      void video.play()?.catch(() => undefined);
    } else if (fix === 'seek') video.currentTime = m;
    else if (fix === 'pause') {
      video.pause();
      if (Math.abs(video.currentTime - m) > 0.04) video.currentTime = m;
    }
  } catch {
    // a video without metadata refuses a position; the next tick tries again
  }
}
