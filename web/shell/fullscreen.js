import { isNativeShell, platform } from '../core/platform.js';
import { setFullscreen } from '../core/native/window.js';

// A page element that asks for full screen is shown over the whole page while
// the program's window itself goes full screen.
let shown = null;
let installed = false;

export const isAppFullscreen = () => shown !== null;

function windowFullscreen(on) {
  if (isNativeShell) setFullscreen(on).catch(() => {});
}

export function exitAppFullscreen() {
  if (!shown) return;
  shown.classList.remove('app-fs-el');
  document.documentElement.classList.remove('app-fs');
  shown = null;
  windowFullscreen(false);
}

function onChange() {
  if (platform.value === 'android') return;
  const el = document.fullscreenElement || document.webkitFullscreenElement;
  if (!el) return;
  const leave = document.exitFullscreen || document.webkitExitFullscreen;
  Promise.resolve()
    .then(() => leave.call(document))
    .catch(() => {});
  if (el === shown) {
    exitAppFullscreen();
    return;
  }
  if (shown) shown.classList.remove('app-fs-el');
  shown = el;
  el.classList.add('app-fs-el');
  document.documentElement.classList.add('app-fs');
  windowFullscreen(true);
}

export function installFullscreenBridge() {
  if (installed) return;
  installed = true;
  document.addEventListener('fullscreenchange', onChange);
  document.addEventListener('webkitfullscreenchange', onChange);
  window.addEventListener(
    'keydown',
    (e) => {
      if (e.key === 'Escape' && shown) {
        e.preventDefault();
        exitAppFullscreen();
      }
    },
    true,
  );
  new MutationObserver(() => {
    if (shown && !shown.isConnected) exitAppFullscreen();
  }).observe(document.body, { childList: true, subtree: true });
}
