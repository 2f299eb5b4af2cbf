import { watch } from 'vue';
import { isNativeShell, platform } from '../core/platform.js';
import { useAuthStore } from '../auth/store.js';
import { androidSetupDone, androidSetupOpen } from '../core/android.js';

// On Android inside the program: the back-key handler, and the set-up
// dialog after a sign-in until it was finished once.
export function useAndroidShell() {
  if (!isNativeShell) return;
  const auth = useAuthStore();
  watch(
    platform,
    (p) => {
      if (p === 'android') import('./androidBack.js').then((m) => m.installAndroidBack());
    },
    { immediate: true },
  );
  watch(
    () => [auth.isAuthenticated, auth.locked, platform.value],
    ([signedIn, locked, p]) => {
      if (signedIn && !locked && p === 'android' && !androidSetupDone()) androidSetupOpen.value = true;
    },
    { immediate: true },
  );
}
