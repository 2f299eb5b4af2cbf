import { computed, ref } from 'vue';
import { isNativeShell, platform } from './platform.js';
import { invoke } from './native/bridge.js';

// The Android-only native commands. Anywhere but on Android inside the
// program they give their fixed answer without a native call.
export const isAndroidShell = computed(() => isNativeShell && platform.value === 'android');

const flag = (cmd) => async () => {
  if (!isAndroidShell.value) return true;
  return invoke(cmd).then(Boolean, () => false);
};
const action = (cmd) => async () => {
  if (isAndroidShell.value) await invoke(cmd).catch(() => {});
};

export const storageGranted = flag('android_storage_granted');
export const notifGranted = flag('android_notif_granted');
export const batteryExempted = flag('android_battery_status');
export const requestStorage = action('android_storage_request');
export const requestNotif = action('android_notif_request');
export const requestBatteryExempt = action('android_battery_exempt');
export const openAppSettings = action('android_open_app_settings');

export async function deviceManufacturer() {
  if (!isAndroidShell.value) return '';
  return invoke('android_manufacturer').then((t) => String(t || '').toLowerCase(), () => '');
}

function readFlag(key, whenMissing, whenError) {
  try {
    const v = localStorage.getItem(key);
    return v === null ? whenMissing : v === '1';
  } catch {
    return whenError;
  }
}

export const bgSyncEnabled = () => readFlag('bgSync', true, true);

export async function setBgSync(on) {
  try {
    localStorage.setItem('bgSync', on ? '1' : '0');
  } catch {
    // storage unavailable
  }
  if (!isAndroidShell.value) return;
  await invoke('android_bg_service', { enable: Boolean(on) });
  if (on) await invoke('android_battery_exempt').catch(() => {});
}

export async function startBgService() {
  if (!isAndroidShell.value || !bgSyncEnabled()) return;
  try {
    await invoke('android_bg_service', { enable: true });
    const asked = localStorage.getItem('bgAsked') === '1';
    localStorage.setItem('bgAsked', '1');
    if (!asked) await invoke('android_battery_exempt').catch(() => {});
  } catch (e) {
    console.warn('bg_service', e);
  }
}

export async function stopBgService() {
  if (isAndroidShell.value) await invoke('android_bg_service', { enable: false }).catch(() => {});
}

// Calls back with storageGranted() whenever the page becomes visible again.
export function watchStorageGrant(callback) {
  const onVisible = async () => {
    if (document.visibilityState === 'visible') callback(await storageGranted());
  };
  document.addEventListener('visibilitychange', onVisible);
  return () => document.removeEventListener('visibilitychange', onVisible);
}

export const androidQuickFolders = [
  ['/Documents', 'Belgeler'],
  ['/Download', 'İndirilenler'],
  ['/DCIM', 'Kamera (DCIM)'],
  ['/Pictures', 'Resimler'],
  ['/Movies', 'Videolar'],
  ['/Music', 'Müzik'],
  ['/Mirola', 'Mirola (uygulama klasörü)'],
].map(([sub, label]) => ({ path: `/storage/emulated/0${sub}`, label }));

// The one-time permission set-up dialog after the first sign-in on Android.
export const androidSetupOpen = ref(false);

export const androidSetupDone = () => readFlag('androidSetupDone', false, true);

export function finishAndroidSetup() {
  try {
    localStorage.setItem('androidSetupDone', '1');
  } catch {
    // storage unavailable
  }
  androidSetupOpen.value = false;
}

const MAKERS = [
  [['samsung'], 'Samsung', 'Ayarlar › Pil › Arka plan kullanım sınırları › "Hiç uyutulmayan uygulamalar" listesine Mirola\'yı ekle. "Kullanılmayan uygulamaları uyku moduna al" kapalı olsun.'],
  [['xiaomi', 'redmi', 'poco'], 'Xiaomi / MIUI', 'Ayarlar › Uygulamalar › Mirola › "Otomatik başlat" açık, "Pil tasarrufu" › Kısıtlama yok.'],
  [['huawei', 'honor'], 'Huawei / Honor', 'Ayarlar › Pil › Uygulama başlatma › Mirola › elle yönet: otomatik başlat, ikincil başlat, arka planda çalış açık.'],
  [['oppo', 'realme', 'oneplus'], 'Oppo / Realme / OnePlus', 'Ayarlar › Pil › Mirola › "Arka planda çalışmaya izin ver" açık; "Otomatik başlat" açık.'],
  [['vivo'], 'Vivo', 'i Manager › Uygulama yöneticisi › Otomatik başlat › Mirola açık; Pil › Arka planda yüksek güç tüketimi › izin ver.'],
];

// The explanation of the manufacturer step for a lower-cased maker text.
export function oemAdvice(maker) {
  const m = MAKERS.find(([keys]) => keys.some((k) => maker.includes(k)));
  if (m) return `${m[1]} cihazlar sistem izninden ayrı bir "uyku" listesi tutar ve uygulamayı yine de durdurabilir. ${m[2]}`;
  return 'Bazı üreticiler (Samsung, Xiaomi, Huawei, Oppo…) sistem izninden ayrı bir "uyku" listesi tutar. Uygulama ayarlarında Pil bölümünden "Sınırsız / kısıtlama yok" seçersen arka plan eşitleme kesilmez.';
}
