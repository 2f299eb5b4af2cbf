import { ref } from 'vue';
import { apiClient } from './api.js';
import { isNativeShell } from './platform.js';
import { invoke, errorText } from './native/bridge.js';
import { getVersion } from './native/app.js';
import { check, downloadAndInstall } from './native/updater.js';
import { relaunch } from './native/process.js';

// The self-update flow: the platform says whether a newer (or mandatory)
// version exists, the host's updater fetches and installs the signed package.
export const update = ref(null);
export const updState = ref('idle');
export const updProgress = ref(0);
export const updError = ref('');
export const dismissedVersion = ref(null);
export const booted = ref(!isNativeShell);
export const hardBlock = ref(false);

const BOOT_MAX_MS = 4000;
const SCHEDULE_MS = 360 * 60 * 1000;
const PACKAGE_TIMEOUT_MS = 15000;
const BUSY = ['downloading', 'installing', 'ready'];
let pending = null;
let identity = null;
let scheduled = false;

function readIdentity() {
  if (!identity) {
    identity = Promise.all([
      getVersion().catch(() => '0.0.0'),
      invoke('app_platform').catch(() => 'unknown'),
    ]).then(([version, platform]) => ({ version: String(version), platform: String(platform) }));
  }
  return identity;
}

export async function checkForUpdate(manual = false) {
  if (!isNativeShell) {
    if (manual) updState.value = 'uptodate';
    booted.value = true;
    return;
  }
  if (BUSY.includes(updState.value)) return;
  updState.value = 'checking';
  updError.value = '';
  try {
    const { version, platform } = await readIdentity();
    const r = await apiClient.get(
      `/app/updates/check?current=${encodeURIComponent(version)}&platform=${encodeURIComponent(platform)}`,
    );
    if (!r.ok || !r.data) throw new Error(r.error || 'Kontrol edilemedi');
    const d = r.data;
    if (!d.updateAvailable) {
      pending = null;
      update.value = null;
      hardBlock.value = false;
      updState.value = manual ? 'uptodate' : 'idle';
      return;
    }
    pending = null;
    try {
      pending = await check({ timeout: PACKAGE_TIMEOUT_MS });
    } catch (e) {
      updError.value = errorText(e);
    }
    const pkg = pending || {};
    update.value = {
      version: d.version || pkg.version || '?',
      currentVersion: version,
      date: d.pubDate || pkg.date,
      body: d.notes || pkg.body,
      hard: Boolean(d.hard),
      minSupported: d.minSupported,
    };
    hardBlock.value = Boolean(d.hard);
    if (pending) updState.value = 'available';
    else {
      updState.value = 'error';
      if (!updError.value) updError.value = 'Güncelleme paketi bulunamadı (latest.json)';
    }
  } catch (e) {
    updState.value = manual ? 'error' : 'idle';
    updError.value = errorText(e);
  } finally {
    booted.value = true;
  }
}

export async function installUpdate() {
  if (!pending) await checkForUpdate(true);
  if (!pending) return;
  updState.value = 'downloading';
  updProgress.value = 0;
  let total = 0;
  let received = 0;
  try {
    await downloadAndInstall(pending, ({ event, data }) => {
      if (event === 'Started') total = data.contentLength || 0;
      else if (event === 'Progress') {
        received += data.chunkLength || 0;
        updProgress.value = total ? received / total : 0;
      } else if (event === 'Finished') {
        updState.value = 'installing';
        updProgress.value = 1;
      }
    });
    updState.value = 'ready';
  } catch (e) {
    updState.value = 'error';
    updError.value = errorText(e);
  }
}

export const relaunchApp = () => relaunch();

export function dismissUpdate() {
  if (hardBlock.value) return;
  dismissedVersion.value = update.value ? update.value.version : null;
  updState.value = 'idle';
}

export function installUpdaterSchedule() {
  if (!isNativeShell) {
    booted.value = true;
    return;
  }
  if (scheduled) return;
  scheduled = true;
  checkForUpdate();
  setTimeout(() => (booted.value = true), BOOT_MAX_MS);
  setInterval(() => checkForUpdate(), SCHEDULE_MS);
}
