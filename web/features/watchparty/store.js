import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { HubConnectionBuilder, LogLevel } from '@microsoft/signalr';
import { watchpartyApi as api } from './watchpartyApi.js';
import { clockOffset, hubUrl } from './playbackSync.js';
import { apiOrigin } from '../../core/config.js';
import { useAuthStore } from '../../auth/store.js';
import { useJobsStore } from '../../core/jobs.js';
import { useBusy } from '../../core/busy.js';

const JOB_ID = 'watch-party';
const CHAT_LIMIT = 200;
const ACTION_MS = 5000;
const RECONNECT_MS = [0, 2000, 5000, 10000, 30000];
const NAME_ASKED = 'Misafir ismi gerekli';
const tokenKey = (code) => `wp_token_${code}`;
const sameId = (a, b) => a !== null && a !== undefined && String(a) === String(b);

// The watch-party rooms of the signed-in user, the room on screen with its
// members and chat, this page's membership in it, and the room's hub connection.
export const useWatchPartyStore = defineStore('watchParty', () => {
  const auth = useAuthStore();
  const jobs = useJobsStore();
  const actions = useBusy();

  const myRooms = ref([]);
  const currentRoom = ref(null);
  const members = ref([]);
  const messages = ref([]);
  const sessionToken = ref(null);
  const myMemberId = ref(null);
  const myStatus = ref('pending');
  const myRole = ref('viewer');
  const myCanControl = ref(false);
  const flash = ref(null);
  const hubConnected = ref(false);
  const onPlaybackChanged = ref(null);
  const onFileChanged = ref(null);
  const lastAction = ref(null);
  // Local clock minus the platform's, taken from the last room record.
  const serverOffset = ref(0);

  const isHost = computed(() => myRole.value === 'host');
  const isApproved = computed(() => myStatus.value === 'approved');
  const canControl = computed(() => isHost.value || myCanControl.value);
  const pendingMembers = computed(() => members.value.filter((m) => m.status === 'pending'));
  const approvedMembers = computed(() => members.value.filter((m) => m.status === 'approved'));

  const say = (text, type = 'info') => (flash.value = { text, type, ts: Date.now() });
  const failed = (r, fallback) => say(r.error || fallback, 'error');
  const token = () => sessionToken.value;

  function takeRoom(room) {
    currentRoom.value = room;
    serverOffset.value = clockOffset(room);
  }

  async function fetchMyRooms() {
    const r = await api.mine();
    if (r.ok) myRooms.value = Array.isArray(r.data) ? r.data : [];
    else failed(r, 'Odalar yüklenemedi');
  }

  async function createRoom(name, requireApproval) {
    const r = await api.create(name || undefined, requireApproval);
    if (!r.ok || !r.data) {
      failed(r, 'Oda oluşturulamadı');
      return null;
    }
    myRooms.value = [r.data, ...myRooms.value.filter((x) => !sameId(x.id, r.data.id))];
    say(`Oda oluşturuldu: ${r.data.shortCode}`, 'success');
    return r.data;
  }

  async function lookupRoom(code) {
    const r = await api.byCode(code, token());
    if (!r.ok || !r.data) return null;
    takeRoom(r.data);
    return r.data;
  }

  const restoreToken = (code) => {
    const stored = localStorage.getItem(tokenKey(code));
    if (stored) sessionToken.value = stored;
    return stored;
  };
  const forgetToken = (code) => localStorage.removeItem(tokenKey(code));

  async function joinRoom(code, guestName) {
    const r = await api.join(code, guestName, token());
    if (!r.ok || !r.data) {
      const text = r.error || '';
      if (text && text !== NAME_ASKED) say(text, 'error');
      return null;
    }
    const d = r.data;
    sessionToken.value = d.sessionToken;
    myMemberId.value = d.memberId;
    myStatus.value = d.status;
    myRole.value = d.role;
    if (d.room) takeRoom(d.room);
    if (d.sessionToken) localStorage.setItem(tokenKey(code), d.sessionToken);
    const room = currentRoom.value;
    jobs.start({
      id: JOB_ID,
      label: `Party ile İzle: ${(room && room.name) || code}`,
      path: `/media/watch-party/${code}`,
      icon: 'pi pi-play',
      idle: true,
      cancel: () => {
        disconnectHub();
        resetRoomState();
      },
    });
    if (room) await refreshMe(room.id);
    return d;
  }

  async function refreshMe(roomId) {
    const r = await api.me(roomId, token());
    if (!r.ok || !r.data) return;
    myMemberId.value = r.data.memberId;
    myStatus.value = r.data.status;
    myRole.value = r.data.role;
    myCanControl.value = Boolean(r.data.canControl);
    if (r.data.sessionToken) sessionToken.value = r.data.sessionToken;
  }

  async function fetchMembers(roomId) {
    const r = await api.members(roomId, token());
    if (r.ok && Array.isArray(r.data)) members.value = r.data;
  }

  async function fetchMessages(roomId) {
    const r = await api.messages(roomId, token());
    if (r.ok && Array.isArray(r.data)) messages.value = r.data.slice(-CHAT_LIMIT);
  }

  const memberOf = (id) => members.value.find((m) => sameId(m.id, id));

  const setMemberStatus = actions.guard((roomId, memberId) => `member:${memberId}`, async (roomId, memberId, status) => {
    const r = await api.setStatus(roomId, memberId, status, token());
    if (!r.ok) return failed(r, 'İşlem başarısız');
    const m = memberOf(memberId);
    if (m) m.status = status;
  });

  const setMemberControl = actions.guard((roomId, memberId) => `member:${memberId}`, async (roomId, memberId, flag) => {
    const r = await api.setControl(roomId, memberId, flag, token());
    if (!r.ok) return failed(r, 'İşlem başarısız');
    const m = memberOf(memberId);
    if (m) m.canControl = Boolean(flag);
  });

  const setFile = actions.guard('file', async (roomId, fileId, folderId) => {
    const r = await api.setFile(roomId, fileId, folderId, token());
    if (!r.ok) failed(r, 'Dosya değiştirilemedi');
  });

  const setPlayback = (roomId, playing, time, rate) => api.setPlayback(roomId, playing, time, rate, token());

  async function sendChat(roomId, text) {
    const r = await api.chat(roomId, text, token());
    if (!r.ok) failed(r, 'Mesaj gönderilemedi');
  }

  const closeRoom = actions.guard((roomId) => `close:${roomId}`, async (roomId) => {
    const r = await api.close(roomId, token());
    if (!r.ok) return;
    myRooms.value = myRooms.value.filter((x) => !sameId(x.id, roomId));
    say('Oda kapatıldı', 'success');
  });

  function appendMessage(m) {
    const list = [...messages.value, m];
    messages.value = list.length > CHAT_LIMIT ? list.slice(-CHAT_LIMIT) : list;
  }

  let actionTimer = null;
  function noteAction(p) {
    if (!p.actorName || !p.action || sameId(myMemberId.value, p.actorId)) return;
    lastAction.value = { actorName: p.actorName, action: p.action, ts: Date.now() };
    clearTimeout(actionTimer);
    actionTimer = setTimeout(() => {
      if (lastAction.value && Date.now() - lastAction.value.ts >= ACTION_MS - 100) lastAction.value = null;
    }, ACTION_MS);
  }

  function playbackChanged(p) {
    const room = currentRoom.value;
    if (room) {
      room.playbackPlaying = Boolean(p.playing);
      room.playbackTime = p.time;
      if (p.rate !== undefined && p.rate !== null) room.playbackRate = p.rate;
      if (p.serverTime !== undefined && p.serverTime !== null) {
        room.playbackUpdatedAtMs = p.serverTime;
        room.playbackUpdatedAt = new Date().toISOString();
      } else {
        // Without the platform's time the new position starts now, on its clock.
        room.playbackUpdatedAtMs = Date.now() - serverOffset.value;
      }
    }
    onPlaybackChanged.value = { ...p };
    noteAction(p);
  }

  function fileChanged(p) {
    const room = currentRoom.value;
    if (room) {
      Object.assign(room, {
        currentFileId: p.fileId,
        currentFileStreamId: p.fileStreamId,
        currentFileName: p.fileName,
        currentFileContentType: p.contentType,
        currentFolderId: p.folderId ?? null,
        playbackPlaying: false,
        playbackTime: 0,
      });
    }
    onFileChanged.value = { ...p };
  }

  async function statusChanged({ status }) {
    myStatus.value = status;
    if (status === 'approved') {
      say('Odaya kabul edildiniz!', 'success');
      await invokeJoin();
      const room = currentRoom.value;
      if (room) await Promise.all([refreshMe(room.id), fetchMembers(room.id), fetchMessages(room.id)]);
    } else if (status === 'rejected') say('Katılım reddedildi', 'warning');
    else if (status === 'kicked') say('Odadan çıkartıldınız', 'warning');
  }

  let connection = null;
  let hubRoomId = null;
  const invokeJoin = () =>
    connection ? connection.invoke('JoinRoom', hubRoomId, sessionToken.value || '').catch(() => {}) : Promise.resolve();

  const handlers = {
    PlaybackChanged: playbackChanged,
    MemberPermissionChanged({ id, canControl: flag }) {
      const m = memberOf(id);
      if (m) m.canControl = Boolean(flag);
      if (sameId(myMemberId.value, id)) {
        myCanControl.value = Boolean(flag);
        say(flag ? 'Kontrol yetkisi verildi' : 'Kontrol yetkisi alındı', 'info');
      }
    },
    FileChanged: fileChanged,
    MemberJoined(m) {
      if (m && !memberOf(m.id)) members.value = [...members.value, m];
    },
    MemberStatusChanged({ id, status }) {
      const m = memberOf(id);
      if (m) m.status = status;
    },
    YourStatusChanged: statusChanged,
    ChatMessage: appendMessage,
    RoomClosed() {
      say('Oda kapatıldı', 'warning');
      if (currentRoom.value) currentRoom.value.isActive = false;
    },
  };

  async function connectHub(roomId) {
    if (connection && hubConnected.value) return;
    if (connection) await disconnectHub();
    const c = new HubConnectionBuilder()
      .withUrl(hubUrl(apiOrigin, auth.isAuthenticated ? auth.token : ''))
      .withAutomaticReconnect(RECONNECT_MS)
      .configureLogging(LogLevel.Warning)
      .build();
    connection = c;
    hubRoomId = roomId;
    for (const [name, fn] of Object.entries(handlers)) c.on(name, fn);
    const mine = (fn) => (...a) => connection === c && fn(...a);
    c.onclose(mine(() => (hubConnected.value = false)));
    c.onreconnecting(mine(() => (hubConnected.value = false)));
    c.onreconnected(mine(() => {
      hubConnected.value = true;
      invokeJoin();
    }));
    try {
      await c.start();
      if (connection !== c) return;
      hubConnected.value = true;
      await c.invoke('JoinRoom', roomId, sessionToken.value || '');
    } catch {
      if (connection === c) hubConnected.value = false;
    }
  }

  async function disconnectHub() {
    const c = connection;
    connection = null;
    hubRoomId = null;
    hubConnected.value = false;
    if (c) await c.stop().catch(() => {});
  }

  function resetRoomState() {
    jobs.finish(JOB_ID);
    clearTimeout(actionTimer);
    currentRoom.value = null;
    members.value = [];
    messages.value = [];
    sessionToken.value = null;
    myMemberId.value = null;
    myStatus.value = 'pending';
    myRole.value = 'viewer';
    myCanControl.value = false;
    onPlaybackChanged.value = null;
    onFileChanged.value = null;
    lastAction.value = null;
    serverOffset.value = 0;
  }

  return {
    myRooms, currentRoom, members, messages, sessionToken, myMemberId, myStatus, myRole, myCanControl,
    flash, hubConnected, onPlaybackChanged, onFileChanged, lastAction, serverOffset,
    isHost, isApproved, canControl, pendingMembers, approvedMembers,
    say, fetchMyRooms, createRoom, lookupRoom, joinRoom, refreshMe, restoreToken, forgetToken, fetchMembers,
    fetchMessages, setMemberStatus, setMemberControl, setFile, setPlayback, sendChat, closeRoom,
    connectHub, disconnectHub, resetRoomState,
  };
});
