// The document's first frame, before the application's script: inlined into index.html by the
// build. It gives the home page its platform's look (the classes and, in a frameless window, the
// window buttons) so the first frame is the home page as it stays, and starts the application's
// script only once that frame is painted: its parse and start take longer than the frame itself.
import { detectPlatformClass } from './model/platform';
import { hasOwnWindowChrome, isTabletClass } from './shell/platform-rules';
import { windowButtons } from './shell/winctl-look';

const APP_SCRIPT = '/assets/index.js';

function dressForPlatform(): void {
  const cls = detectPlatformClass(navigator.userAgent, navigator.maxTouchPoints);
  document.body.classList.add(cls);
  if (isTabletClass(cls)) document.body.classList.add('tablet');
  if (!hasOwnWindowChrome(cls)) return;
  for (const box of document.querySelectorAll('.win-ctl')) box.replaceChildren(...windowButtons());
}

function startApplication(): void {
  const script = document.createElement('script');
  script.type = 'module';
  script.src = APP_SCRIPT;
  document.head.appendChild(script);
}

function afterFirstFrame(): void {
  requestAnimationFrame(() => requestAnimationFrame(startApplication));
}

dressForPlatform();
if (document.readyState === 'complete') afterFirstFrame();
else addEventListener('load', afterFirstFrame, { once: true });
