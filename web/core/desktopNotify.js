import { isNativeShell } from './platform.js';
import { isFocused, isMinimized, isVisible } from './native/window.js';
import { isPermissionGranted, requestPermission, sendNotification } from './native/notification.js';

// A desktop notification for an entry while the window is in the background
// (inside the program only). Never throws.
let permission = null;

export function notificationBody(message) {
  const text = message || '';
  return text.length > 200 ? `${text.slice(0, 197)}…` : text;
}

async function inBackground() {
  try {
    const [visible, focused, minimized] = await Promise.all([isVisible(), isFocused(), isMinimized()]);
    return !visible || !focused || minimized;
  } catch {
    return false;
  }
}

async function permitted() {
  if (!permission) {
    permission = (async () => {
      if (await isPermissionGranted()) return true;
      return (await requestPermission()) === 'granted';
    })().catch(() => false);
  }
  return permission;
}

export async function notifyDesktop(entry) {
  if (!isNativeShell) return;
  try {
    if (!(await inBackground())) return;
    if (!(await permitted())) return;
    await sendNotification({ title: entry.title, body: notificationBody(entry.message) });
  } catch {
    // ignored
  }
}
