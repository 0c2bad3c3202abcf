// Pictures and video frames for the cover, loaded through the host's local-file origin.
import { convertFileSrc } from '../host';
import type { Drawable, MediaLoader } from './render';

/** How long a video may take to open and seek before the cover gives up on it. */
const VIDEO_TIMEOUT_MS = 15_000;

function loadImage(path: string): Promise<Drawable> {
  const url = convertFileSrc(path);
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(`读不了图片：${url}`);
    img.src = url;
  });
}

function videoFrame(path: string, time: number): Promise<Drawable> {
  return new Promise((resolve, reject) => {
    const video = document.createElement('video');
    const fail = () => {
      clearTimeout(timer);
      video.removeAttribute('src');
      reject(`读不了视频：${path}`);
    };
    const timer = setTimeout(fail, VIDEO_TIMEOUT_MS);
    video.muted = true;
    video.preload = 'auto';
    video.onerror = fail;
    video.onloadeddata = () => {
      video.onseeked = () => {
        clearTimeout(timer);
        resolve(video);
      };
      video.currentTime = time;
    };
    video.src = convertFileSrc(path);
  });
}

export const pageMediaLoader: MediaLoader = { image: loadImage, videoFrame };
