import { computed, ref } from 'vue';
import { defineStore } from 'pinia';

// One status from the browser's network state, the API client's reach
// reports and the live hub.
export const useConnectivityStore = defineStore('connectivity', () => {
  const netOnline = ref(typeof navigator.onLine === 'boolean' ? navigator.onLine : true);
  const apiOk = ref(null);
  const hubOk = ref(false);
  const hubError = ref('');
  const lastApiOkAt = ref(null);
  const lastApiFailAt = ref(null);
  let installed = false;

  const offline = computed(() => !netOnline.value || apiOk.value === false);
  const status = computed(() => {
    if (!netOnline.value) return ['Ağ bağlantısı yok', 'offline'];
    if (apiOk.value === false) return ['Sunucuya ulaşılamıyor', 'offline'];
    if (hubOk.value) return ['Bağlı', 'online'];
    return ['Canlı bağlantı yok', 'degraded'];
  });
  const label = computed(() => status.value[0]);
  const state = computed(() => status.value[1]);

  function install() {
    if (installed) return;
    installed = true;
    window.addEventListener('online', () => (netOnline.value = true));
    window.addEventListener('offline', () => (netOnline.value = false));
  }

  function reportApi(ok) {
    apiOk.value = Boolean(ok);
    if (ok) lastApiOkAt.value = Date.now();
    else lastApiFailAt.value = Date.now();
  }

  // Called by the hub client; a connected hub proves both network and API.
  function setHub(ok) {
    hubOk.value = Boolean(ok);
    if (ok) {
      apiOk.value = true;
      netOnline.value = true;
    }
  }

  return { netOnline, apiOk, hubOk, hubError, lastApiOkAt, lastApiFailAt, offline, label, state, install, reportApi, setHub };
});
