import { isNativeShell } from './platform.js';
import { invoke } from './native/bridge.js';

// Copies text; resolves true when it was copied, never throws. A copy with
// `secret` (passwords, keys, recovery codes, links with tokens) is marked for
// the desktop program so that it never goes to the clipboard pool.
export async function copyText(text, { secret = false } = {}) {
  if (isNativeShell) {
    try {
      await invoke('clip_write_text', secret ? { text, secret: true } : { text });
      return true;
    } catch {
      // fall back to the browser
    }
  }
  try {
    if (navigator.clipboard && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall back to the copy command
  }
  try {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.cssText = 'position:fixed;top:0;left:0;opacity:0;';
    document.body.appendChild(area);
    area.select();
    const ok = document.execCommand('copy');
    area.remove();
    return Boolean(ok);
  } catch {
    return false;
  }
}
