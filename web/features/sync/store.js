import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { syncApi } from './syncApi.js';
import { onSyncEvent } from './syncNative.js';
import { statusView } from './views.js';

// What the sync screen shows: engine status, devices, roots, conflicts, activity.
// Reads never fail: each keeps its old value or falls back as noted.

let listening = false;

export const useSyncStore = defineStore('sync', () => {
  const ready = ref(false);
  const isSetUp = ref(false);
  const status = ref({ state: 'idle', queued: 0 });
  const devices = ref([]);
  const rootsByDevice = ref({});
  const conflicts = ref([]);
  const activity = ref([]);
  const selectedDeviceId = ref(null);

  const thisDevice = computed(() => devices.value.find((d) => d.isThis) || null);
  const selectedDevice = computed(() => devices.value.find((d) => d.id === selectedDeviceId.value) || null);
  const selectedRoots = computed(() =>
    selectedDeviceId.value === null ? [] : rootsByDevice.value[selectedDeviceId.value] || [],
  );

  async function init() {
    isSetUp.value = await syncApi.isSetUp().catch(() => false);
    ready.value = true;
    if (isSetUp.value) await refresh();
  }

  async function refresh() {
    const [s, d, c, a] = await Promise.all([
      syncApi.status().catch(() => status.value),
      syncApi.devices().catch(() => devices.value),
      syncApi.conflicts().catch(() => []),
      syncApi.activity(30).catch(() => []),
    ]);
    status.value = s;
    devices.value = d;
    conflicts.value = c;
    activity.value = a;
    if (selectedDeviceId.value === null) {
      const pick = d.find((x) => x.isThis) || d[0];
      selectedDeviceId.value = pick ? pick.id : null;
    }
    if (selectedDeviceId.value !== null) await loadRoots(selectedDeviceId.value);
  }

  async function loadRoots(id) {
    const list = await syncApi.roots(id).catch(() => []);
    rootsByDevice.value = { ...rootsByDevice.value, [id]: list };
  }

  async function select(id) {
    selectedDeviceId.value = id === null ? null : String(id);
    if (id !== null && !rootsByDevice.value[String(id)]) await loadRoots(String(id));
  }

  async function pollStatus() {
    if (!isSetUp.value) return;
    status.value = await syncApi.status().catch(() => status.value);
  }

  function listen() {
    if (listening) return;
    listening = true;
    const quiet = (p) => p.catch(() => {});
    quiet(onSyncEvent('sync:status', (p) => (status.value = statusView(p || {}))));
    quiet(onSyncEvent('sync:conflict', () => syncApi.conflicts().then((c) => (conflicts.value = c), () => {})));
    quiet(onSyncEvent('sync:changed', () => syncApi.activity(30).then((a) => (activity.value = a), () => {})));
  }

  return {
    ready, isSetUp, status, devices, rootsByDevice, conflicts, activity, selectedDeviceId,
    thisDevice, selectedDevice, selectedRoots,
    init, refresh, loadRoots, select, pollStatus, listen,
  };
});
