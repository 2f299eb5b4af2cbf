import { watch } from 'vue';
import { useAuthStore } from '../auth/store.js';
import { isNativeShell } from '../core/platform.js';
import { useFriendsStore } from '../features/friends/store.js';
import { startMailPoller, stopMailPoller } from '../features/mail/mailPoller.js';
import { syncEngineStart, syncEngineStop } from '../features/sync/syncApi.js';
import { startBgService, stopBgService } from '../core/android.js';
import { hubNative } from './hubNative.js';
import { useNotificationsStore } from '../core/notifications.js';

// Starts the per-user services when someone signs in and stops them on
// sign-out; the hub follows the token either way.

function signedIn() {
  useFriendsStore().loadAll(true);
  syncEngineStart().then(startBgService);
  if (isNativeShell) hubNative.clipStart().catch(() => {});
  startMailPoller();
}

function signedOut() {
  useFriendsStore().reset();
  useNotificationsStore().reset();
  stopMailPoller();
  syncEngineStop()
    .catch(() => {})
    .then(stopBgService);
}

// hub.connected(token): whether the hub is (being) connected with exactly
// this token; hub.connect(token) replaces the connection.
export function installAuthWatcher(hub) {
  const auth = useAuthStore();
  watch(
    [() => auth.ready, () => auth.token],
    ([ready, token]) => {
      if (!ready) return;
      if (token) signedIn();
      else signedOut();
      if (!hub.connected(token)) hub.connect(token);
    },
    { immediate: true },
  );
}
