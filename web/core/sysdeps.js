import { reactive } from 'vue';
import { isNativeShell } from './platform.js';
import { invoke, errorText } from './native/bridge.js';

// "Daha sonra" holds for the program's run: the page loaded again (after its
// web process ended, or a reload) keeps it, a new start asks again.
const DISMISSED = 'sysdeps-dismissed';
const dismissedBefore = () => {
  try {
    return sessionStorage.getItem(DISMISSED) === '1';
  } catch {
    return false;
  }
};

// The media components that video and audio playback in the web view needs.
export const sysdeps = reactive({
  state: { ok: true, missing: [], distro: '', install_cmd: null, can_install: false },
  checked: false,
  installing: false,
  installed: false,
  error: '',
  dismissed: dismissedBefore(),
});

export async function check() {
  if (isNativeShell) {
    try {
      sysdeps.state = await invoke('sysdeps_check');
    } catch {
      // keep the last state
    }
  }
  sysdeps.checked = true;
}

export async function install() {
  if (sysdeps.installing) return false;
  sysdeps.error = '';
  sysdeps.installing = true;
  try {
    await invoke('sysdeps_install');
    await check();
    sysdeps.installed = Boolean(sysdeps.state.ok);
    if (!sysdeps.state.ok) {
      sysdeps.error = `Kurulum bitti ama eklentiler hâlâ bulunamadı: ${sysdeps.state.missing.join(', ')}`;
    }
  } catch (e) {
    sysdeps.error = errorText(e, 'Kurulum başarısız');
  } finally {
    sysdeps.installing = false;
  }
  return Boolean(sysdeps.state.ok);
}

// The notice shows while components are missing, and after an install until
// the restart that makes them work ("Bileşenler kuruldu", "Yeniden Başlat").
export const noticeNeeded = () => !sysdeps.state.ok || sysdeps.installed;

export const restart = () => invoke('app_restart');
export function dismiss() {
  sysdeps.dismissed = true;
  try {
    sessionStorage.setItem(DISMISSED, '1');
  } catch {
    // kept for this page only
  }
}
