import { isNativeShell } from './platform.js';
import { invoke } from './native/bridge.js';
import { headerText } from './native/http.js';

// The device description that sign-in sends; computed once per page load.
let info = null;

export function getDeviceInfo() {
  if (!info) info = isNativeShell ? shellDevice() : Promise.resolve(webDevice());
  return info;
}

// The same bytes on every transport (the browser's fetch and the program's).
export async function deviceHeaders() {
  const d = await getDeviceInfo();
  return { 'X-Device-Name': headerText(d.deviceName), 'X-Device-Platform': headerText(d.platform) };
}

const BROWSERS = [
  ['Edg/', 'Edge'],
  ['OPR/', 'Opera'],
  ['Chrome/', 'Chrome'],
  ['Firefox/', 'Firefox'],
  ['Safari/', 'Safari'],
];
const SYSTEMS = [
  [['Windows'], 'Windows'],
  [['Android'], 'Android'],
  [['iPhone', 'iPad'], 'iOS'],
  [['Mac OS'], 'macOS'],
  [['Linux'], 'Linux'],
];

export function webDevice(ua = navigator.userAgent || '') {
  const browser = (BROWSERS.find(([k]) => ua.includes(k)) || [null, 'Tarayıcı'])[1];
  const os = SYSTEMS.find(([keys]) => keys.some((k) => ua.includes(k)));
  return { deviceName: os ? `${browser} · ${os[1]}` : browser, platform: 'web' };
}

function platformOf(answer) {
  const p = String(answer);
  if (p.startsWith('windows')) return 'windows';
  if (p.startsWith('darwin') || p.startsWith('macos')) return 'macos';
  if (p.startsWith('android')) return 'android';
  if (p.startsWith('ios')) return 'ios';
  return 'linux';
}

async function shellDevice() {
  const platform = await invoke('app_platform').then(platformOf, () => 'linux');
  let deviceName = '';
  try {
    const cfg = await invoke('sync_config');
    if (cfg && cfg.deviceId != null && cfg.name) deviceName = cfg.name;
  } catch {
    // next source
  }
  if (!deviceName) deviceName = await invoke('app_hostname').catch(() => '');
  if (!deviceName) {
    deviceName = { android: 'Android cihaz', ios: 'iPhone' }[platform] || 'Bu bilgisayar';
  }
  return { deviceName: String(deviceName), platform };
}
