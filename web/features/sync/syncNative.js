import { invoke, listen } from '../../core/native/bridge.js';
import { openDialog } from '../../core/native/dialog.js';

// The native sync commands and events; ids always go out as numbers.

export { errorText } from '../../core/native/bridge.js';

export const syncNative = {
  config: () => invoke('sync_config'),
  status: () => invoke('sync_status'),
  start: (token, api) => invoke('sync_start', { token, api }),
  stop: () => invoke('sync_stop'),
  pause: (paused) => invoke('sync_pause', { paused }),
  pullNow: () => invoke('sync_pull_now'),
  rescan: () => invoke('sync_rescan'),
  unlink: () => invoke('sync_unlink'),
  register: (args) => invoke('sync_register', args),
  resume: (token, api) => invoke('sync_resume', { token, api }),
  rekey: (token, api, deviceId) => invoke('sync_rekey', { token, api, deviceId: Number(deviceId) }),
  setRoots: (roots) => invoke('sync_set_roots', { roots }),
  setMirrors: (mirrors) => invoke('sync_set_mirrors', { mirrors, mirrorRoot: null }),
  applyMirrors: (mirrors) => invoke('sync_apply_mirrors', { mirrors }),
  setMirrorRoot: (root, moveExisting) => invoke('sync_set_mirror_root', { root, moveExisting }),
  defaultMirrorRoot: () => invoke('sync_default_mirror_root'),
  setShareMirrors: (mirrors) => invoke('sync_set_share_mirrors', { mirrors }),
  localPath: (deviceId, path) => invoke('sync_local_path', { deviceId: Number(deviceId), path }),
  download: (deviceId, path, versionId, hash) =>
    invoke('sync_download', { deviceId: Number(deviceId), path, versionId: Number(versionId), hash }),
  openDeviceFolder: (deviceId) => invoke('sync_open_device_folder', { deviceId: Number(deviceId) }),
  conflicts: () => invoke('sync_conflicts'),
  conflictDone: (nodeId) => invoke('sync_conflict_done', { nodeId: Number(nodeId) }),
  stoppedRoots: () => invoke('sync_stopped_roots'),
  confirmRoot: (localPath) => invoke('sync_confirm_root', { localPath }),
};

// Subscribes handler(payload) to a native event; resolves with the unlisten function.
export const onSyncEvent = (event, handler) => listen(event, handler);

// The folder picker; resolves the chosen path or null.
export async function pickFolder(title) {
  const chosen = await openDialog({ title, directory: true });
  return Array.isArray(chosen) ? chosen[0] || null : chosen;
}
