// Pictures and video frames for the cover, loaded through the host's local-file origin, or video
// frames decoded by the host.
import { convertFileSrc, invoke } from '../host';
import { readPam } from './pam';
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

/**
 * The frame a media element shows once seeked to `time`, as the stage shows it: the reference the
 * host's frame is measured against (bench/cover.sh).
 */
function elementFrame(path: string, time: number): Promise<Drawable> {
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

/**
 * The frame on show at `time`, decoded by FFmpeg's libraries in the host, which keeps the file open
 * so that moving the cover's time on decodes only the frames in between. The same picture as the
 * element's, in less time and CPU than seeking a media element (bench/cover.sh).
 */
async function hostFrame(path: string, time: number): Promise<Drawable> {
  const failed = `读不了视频：${path}`;
  try {
    const bytes = await withinVideoTime(invoke('video_frame', { path, time, width: 0, height: 0 }), path);
    const picture = readPam(bytes);
    if (!picture) throw failed;
    return await createImageBitmap(new ImageData(picture.data, picture.width, picture.height));
  } catch {
    throw failed;
  }
}

/** A host call on a video, given up with the unreadable video's text after VIDEO_TIMEOUT_MS. */
export async function withinVideoTime<T>(call: Promise<T>, path: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(`读不了视频：${path}`), VIDEO_TIMEOUT_MS);
  });
  try {
    return await Promise.race([call, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export const pageMediaLoader: MediaLoader = { image: loadImage, videoFrame: elementFrame };
export const hostMediaLoader: MediaLoader = { image: loadImage, videoFrame: hostFrame };
