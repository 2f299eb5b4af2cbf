import { watch } from 'vue';
import { isNativeShell, platform } from '../core/platform.js';

// On Android inside the program the shell loads the back-key handler.
export function useAndroidShell() {
  if (!isNativeShell) return;
  watch(
    platform,
    (p) => {
      if (p === 'android') import('./androidBack.js').then((m) => m.installAndroidBack());
    },
    { immediate: true },
  );
}
