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
  // Moves on at every refresh and after the engine changed files: the shown
  // levels of the remote tree load again, so sizes and states stay true.
  const treeGeneration = ref(0);
  let engineList = []; // conflict views of the engine's list
  const marked = new Map(); // node id → conflict view of a node the tree shows as conflicting

  function showConflicts() {
    const known = new Set(engineList.map((c) => String(c.node.id)));
    conflicts.value = [...engineList, ...[...marked.values()].filter((c) => !known.has(String(c.node.id)))];
  }
  function setEngineConflicts(list) {
    engineList = list;
    showConflicts();
  }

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
    setEngineConflicts(c);
    activity.value = a;
    treeGeneration.value += 1;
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

  // A level of the tree was loaded: its conflicting files join the conflict
  // list (a restart empties the engine's list, not the platform's marks), and
  // its other files leave it.
  async function noteTreeLevel(nodes) {
    let changed = false;
    for (const n of nodes) {
      const id = String(n.id);
      if (n.state !== 'conflict' && marked.delete(id)) changed = true;
    }
    const fresh = nodes.filter((n) => n.type === 'file' && n.state === 'conflict' && !marked.has(String(n.id)));
    for (const n of fresh) {
      const view = await syncApi.nodeConflict(n).catch(() => null);
      if (view) marked.set(String(n.id), view);
      changed ||= Boolean(view);
    }
    if (changed) showConflicts();
  }

  // The conflict of a tree node: the listed one, else one made from the node.
  async function conflictOfNode(node) {
    const listed = conflicts.value.find((c) => String(c.node.id) === String(node.id));
    if (listed) return listed;
    await noteTreeLevel([node]);
    return conflicts.value.find((c) => String(c.node.id) === String(node.id)) || null;
  }

  // A resolved conflict leaves the list at once.
  function conflictGone(nodeId) {
    marked.delete(String(nodeId));
    engineList = engineList.filter((c) => String(c.node.id) !== String(nodeId));
    showConflicts();
  }

  let changedTimer = null;
  function filesChanged() {
    clearTimeout(changedTimer);
    changedTimer = setTimeout(() => (treeGeneration.value += 1), 500);
  }

  function listen() {
    if (listening) return;
    listening = true;
    const quiet = (p) => p.catch(() => {});
    quiet(onSyncEvent('sync:status', (p) => (status.value = statusView(p || {}))));
    quiet(onSyncEvent('sync:conflict', () => syncApi.conflicts().then(setEngineConflicts, () => {})));
    quiet(
      onSyncEvent('sync:changed', () => {
        filesChanged();
        return syncApi.activity(30).then((a) => (activity.value = a), () => {});
      }),
    );
  }

  return {
    ready, isSetUp, status, devices, rootsByDevice, conflicts, activity, selectedDeviceId, treeGeneration,
    thisDevice, selectedDevice, selectedRoots,
    init, refresh, loadRoots, select, pollStatus, listen, noteTreeLevel, conflictOfNode, conflictGone,
  };
});
