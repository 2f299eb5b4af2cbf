import { computed, ref, watch } from 'vue';
import { defineStore } from 'pinia';
import { voiceApi } from './voiceApi.js';
import { errorText, listenVoiceEvents, voiceNative } from './voiceNative.js';
import { hostOf, sameUser } from './voiceText.js';
import { apiOrigin } from '../../core/config.js';
import { isNativeShell } from '../../core/platform.js';
import { useAuthStore } from '../../auth/store.js';
import { useJobsStore } from '../../core/jobs.js';

export const VOICE_PORT = 7777;
// The voice server runs on the platform's API host unless the build names another.
export const voiceHost = hostOf(import.meta.env.VITE_VOICE_HOST || apiOrigin);

const JOB_ID = 'voice-room';
const POLL_MS = 5000;
const DESKTOP_ONLY = 'Sesli sohbet yalnız masaüstü uygulamasında çalışır';

const nativeText = (e, fallback) => (typeof e === 'string' && e ? e : fallback);

// The voice connection, the room the user is in and the open rooms.
export const useVoiceStore = defineStore('voice', () => {
  const jobs = useJobsStore();
  const auth = useAuthStore();

  const rooms = ref([]);
  const roomsLoading = ref(false);
  const connected = ref(false);
  const connecting = ref(false);
  const roomId = ref(null);
  const userCount = ref(0);
  const maxUsers = ref(0);
  const muted = ref(false);
  const deafened = ref(false);
  const micLevel = ref(0);
  const rtt = ref(null);
  const error = ref('');
  const speaking = ref({});
  const volumes = ref({});
  const devices = ref(null);
  const selIn = ref(null);
  const selOut = ref(null);
  const myUserId = ref(null);

  const inRoom = computed(() => connected.value && roomId.value !== null);
  const currentRoom = computed(() => rooms.value.find((r) => roomId.value !== null && sameUser(r.roomId, roomId.value)) || null);
  const roomUsers = computed(() => (currentRoom.value && currentRoom.value.users) || []);

  // A native failure stays on screen until the user dismisses it or tries again.
  function setError(text) {
    error.value = text;
  }
  const clearError = () => (error.value = '');

  let jobOpen = false;
  function endJob() {
    if (jobOpen) jobs.finish(JOB_ID);
    jobOpen = false;
  }

  function onState(p) {
    connected.value = Boolean(p.connected);
    roomId.value = p.in_room ? p.room_id : null;
    userCount.value = p.user_count;
    maxUsers.value = p.max_users;
    if (!p.connected) {
      speaking.value = {};
      rtt.value = null;
    }
    if (roomId.value === null) endJob();
  }

  let subscription = null;
  const subscribe = () =>
    (subscription ||= listenVoiceEvents({
      state: onState,
      speaking: (p) => (speaking.value = { ...speaking.value, [String(p.user_id)]: Boolean(p.speaking) }),
      level: (p) => (micLevel.value = p.mic),
      rtt: (p) => (rtt.value = Math.round(p.ms)),
      error: (p) => setError(p.message),
    }));

  async function loadRooms() {
    roomsLoading.value = true;
    try {
      const r = await voiceApi.rooms();
      if (r.ok && r.data && Array.isArray(r.data.data)) rooms.value = r.data.data;
    } finally {
      roomsLoading.value = false;
    }
  }

  let pollTimer = null;
  function startPolling() {
    if (!pollTimer) pollTimer = setInterval(loadRooms, POLL_MS);
  }
  function stopPolling() {
    clearInterval(pollTimer);
    pollTimer = null;
  }

  async function createRoom(name, capacity, password) {
    const r = await voiceApi.createRoom(name, capacity, password);
    if (!r.ok || !r.data || r.data.data === undefined || r.data.data === null) {
      return r.error || (r.data && r.data.message) || 'Oda oluşturulamadı';
    }
    await loadRooms();
  }

  // Fetches the voice credentials and connects; they go to the native side
  // and are kept nowhere else.
  async function connect() {
    if (!isNativeShell) return DESKTOP_ONLY;
    if (connected.value) return;
    connecting.value = true;
    try {
      await subscribe();
      const r = await voiceApi.token();
      const credentials = r.ok && r.data && r.data.data;
      if (!credentials) return r.error || (r.data && r.data.message) || 'Ses token alınamadı';
      myUserId.value = String(credentials.userId);
      await voiceNative.connect({
        host: voiceHost,
        port: VOICE_PORT,
        apiKey: credentials.apiKey,
        apiSecret: credentials.apiSecret,
        userId: String(credentials.userId),
        displayName: String(credentials.displayName ?? ''),
      });
      connected.value = true;
      await voiceNative.setMuted(muted.value);
      await voiceNative.setDeafened(deafened.value);
    } catch (e) {
      return errorText(e, 'Bağlanılamadı');
    } finally {
      connecting.value = false;
    }
  }

  async function join(id, password, capacity) {
    const failed = await connect();
    if (failed) return failed;
    try {
      await voiceNative.join(id, password || null, capacity || 16);
    } catch (e) {
      return nativeText(e, 'Odaya katılınamadı');
    }
    roomId.value = id;
    jobs.start({ id: JOB_ID, label: `Sesli sohbet: ${id}`, path: '/community/voice', icon: 'pi pi-microphone', cancel: leave, idle: true });
    jobOpen = true;
    loadRooms();
  }

  async function leave() {
    await voiceNative.leave().catch(() => {});
    roomId.value = null;
    speaking.value = {};
    endJob();
    loadRooms();
  }

  async function disconnect() {
    await voiceNative.disconnect().catch(() => {});
    connected.value = false;
    roomId.value = null;
    speaking.value = {};
    rtt.value = null;
    endJob();
  }

  const send = (call) => call().catch((e) => setError(errorText(e, 'İşlem başarısız')));

  async function setMuted(v) {
    muted.value = Boolean(v);
    if (connected.value) await send(() => voiceNative.setMuted(muted.value));
  }

  async function setDeafened(v) {
    deafened.value = Boolean(v);
    if (deafened.value) muted.value = true;
    if (!connected.value) return;
    await send(() => voiceNative.setDeafened(deafened.value));
    await send(() => voiceNative.setMuted(muted.value));
  }

  async function setVolume(userId, v) {
    const id = String(userId);
    volumes.value = { ...volumes.value, [id]: v };
    if (connected.value) await send(() => voiceNative.setVolume(id, Number(v)));
  }

  async function loadDevices() {
    if (!isNativeShell) return;
    try {
      devices.value = await voiceNative.devices();
    } catch {
      // the list stays as it was
    }
  }

  async function applyDevices(input, output) {
    selIn.value = input ?? null;
    selOut.value = output ?? null;
    try {
      await voiceNative.setDevices(selIn.value, selOut.value);
    } catch (e) {
      setError(nativeText(e, 'Cihaz değiştirilemedi'));
    }
  }

  // Signing out ends the connection: no microphone keeps sending for an account that left.
  watch(
    () => auth.token,
    (token) => {
      if (!token && connected.value) disconnect();
    },
  );

  return {
    rooms, roomsLoading, connected, connecting, roomId, userCount, maxUsers, muted, deafened, micLevel, rtt, error, clearError,
    speaking, volumes, devices, selIn, selOut, myUserId, inRoom, currentRoom, roomUsers,
    loadRooms, startPolling, stopPolling, createRoom, connect, join, leave, disconnect, setMuted, setDeafened,
    setVolume, loadDevices, applyDevices, setError,
  };
});
