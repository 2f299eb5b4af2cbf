import { invoke, listen } from '../core/native/bridge.js';
import { isDesktop, isNativeShell, platformReady } from '../core/platform.js';
import { watch } from 'vue';

// The native commands and events of the hub's relays.
export const hubNative = {
  identity: () => invoke('agent_identity'),
  runJob: (job) => invoke('agent_run_job', { job }),
  clipReceived: (item) => invoke('clip_received', { item }),
  clipStart: () => invoke('clip_start'),
};

export const onHubEvent = (event, handler) => listen(event, handler);

function untilPlatformReady() {
  if (platformReady.value) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = watch(platformReady, (ready) => {
      if (!ready) return;
      stop();
      resolve();
    });
  });
}

// Whether this page runs in the desktop program on a desktop platform.
export async function onDesktop() {
  if (!isNativeShell) return false;
  await untilPlatformReady();
  return isDesktop.value;
}
