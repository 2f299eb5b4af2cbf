import { computed, ref } from 'vue';
import { hasBridge, invoke } from './native/bridge.js';

// Whether the page runs inside the desktop program, and on which platform.
export const isNativeShell = hasBridge();

function guessPlatform() {
  if (!isNativeShell) return 'web';
  const ua = navigator.userAgent || '';
  if (/android/i.test(ua)) return 'android';
  if (/iPhone|iPad|iPod/.test(ua)) return 'ios';
  return 'desktop';
}

export const platform = ref(guessPlatform());
export const platformReady = ref(!isNativeShell);
export const isDesktop = computed(() => platform.value === 'desktop');
export const isWeb = computed(() => platform.value === 'web');

// Settles the platform from the native answer; the guess stays on failure.
export async function initPlatform() {
  if (!isNativeShell) {
    platformReady.value = true;
    return 'web';
  }
  try {
    const answer = String(await invoke('app_platform'));
    if (answer.startsWith('android')) platform.value = 'android';
    else if (answer.startsWith('ios')) platform.value = 'ios';
    else platform.value = 'desktop';
  } catch {
    // keep the user-agent guess
  }
  platformReady.value = true;
  return platform.value;
}
