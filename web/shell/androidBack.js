import { invoke, listen } from '../core/native/bridge.js';
import { exitAppFullscreen, isAppFullscreen } from './fullscreen.js';

// The Android system back key: closes the top overlay, else goes back.
const OVERLAYS = ['ov', 'sy-ov', 'gm-ov', 'sl-ov', 'rp-ov', 'pv', 'sheet-backdrop', 'ap'];

function visible(el) {
  if (!el.getClientRects().length) return false;
  const s = getComputedStyle(el);
  return s.display !== 'none' && s.visibility !== 'hidden';
}

function stackOrder(el) {
  let best = 0;
  for (let n = el; n && n !== document; n = n.parentElement) {
    const z = Number(getComputedStyle(n).zIndex);
    if (Number.isFinite(z) && z > best) best = z;
  }
  return best;
}

const lastBack = (root) => [...root.querySelectorAll('[data-back]')].filter(visible).pop();

export function handleBack() {
  if (isAppFullscreen()) {
    exitAppFullscreen();
    return true;
  }
  const overlays = [...document.querySelectorAll(OVERLAYS.map((c) => `.${c}`).join(','))].filter(visible);
  if (overlays.length) {
    let top = overlays[0];
    for (const o of overlays) if (stackOrder(o) >= stackOrder(top)) top = o;
    const target = lastBack(top);
    if (target) target.click();
    else top.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    return true;
  }
  const target = lastBack(document);
  if (target) {
    target.click();
    return true;
  }
  return false;
}

let installed = false;
export async function installAndroidBack() {
  if (installed) return;
  installed = true;
  try {
    await listen('android://back-button', async (payload) => {
      if (handleBack()) return;
      if (payload && payload.canGoBack && history.length > 1) history.back();
      else invoke('android_move_to_back').catch(() => {});
    });
  } catch (e) {
    installed = false;
    console.warn('onBackButtonPress', e);
  }
}
