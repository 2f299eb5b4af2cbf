import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { previewUrl } from '../../core/previewBlob.js';
import { chatApi, friendsApi } from './friendsApi.js';

const FULL_LOAD_MS = 15000;
const PAGE = 50;
const TYPING_SEND_MS = 2500;
const TYPING_SHOW_MS = 3000;
const TYPING_KEEP_MS = 2900;

const byId = (a, b) => a.id - b.id;
const failText = (r, fallback) => (r.ok ? null : r.error || fallback);

// Friends, friend requests, conversations and messages of the signed-in
// user; the real-time hub feeds it through the on… entry points.
export const useFriendsStore = defineStore('friends', () => {
  const friends = ref([]);
  const incoming = ref([]);
  const outgoing = ref([]);
  const searchResults = ref([]);
  const loading = ref(false);
  const conversations = ref([]);
  const messages = ref({});
  const hasMore = ref({});
  const failedLoads = ref({}); // friend id → whether the last first-page load failed
  const activeFriendId = ref(null);
  const typing = ref({});
  const panelOpen = ref(false);
  let lastFullLoad = 0;
  let lastTypingSent = null;
  const fileUrls = new Map();

  const friendOf = (id) => friends.value.find((f) => f.friendId === id);
  const conversationOf = (id) => conversations.value.find((c) => c.friendId === id);

  const activeFriend = computed(() => {
    const id = activeFriendId.value;
    if (id === null) return undefined;
    const f = friendOf(id);
    if (f) return f;
    const c = conversationOf(id);
    if (!c) return undefined;
    return {
      id: 0,
      friendId: c.friendId,
      username: c.friendUsername,
      avatarFileId: c.friendAvatarFileId,
      badge: c.friendBadge,
      isOnline: c.isOnline,
      unreadCount: c.unreadCount,
    };
  });
  // What the open conversation shows while it has no messages: its first page
  // still loading, that page failed, or a conversation with nothing in it yet.
  const activeState = computed(() => {
    const id = activeFriendId.value;
    if (id === null) return 'none';
    if (failedLoads.value[id]) return 'failed';
    return id in hasMore.value ? 'loaded' : 'loading';
  });
  const activeMessages = computed(() => (activeFriendId.value === null ? [] : messages.value[activeFriendId.value] || []));
  const unreadMessages = computed(() => conversations.value.reduce((s, c) => s + (c.unreadCount || 0), 0));
  const badge = computed(() => unreadMessages.value + incoming.value.length);

  async function loadAll(force = false) {
    if (!force && Date.now() - lastFullLoad < FULL_LOAD_MS) return;
    loading.value = true;
    const [f, i, o, c] = await Promise.all([
      friendsApi.list(),
      friendsApi.incoming(),
      friendsApi.outgoing(),
      chatApi.conversations(),
    ]);
    loading.value = false;
    const take = (r, key, target) => {
      if (r.ok && r.data && Array.isArray(r.data[key])) target.value = r.data[key];
    };
    take(f, 'friends', friends);
    take(i, 'requests', incoming);
    take(o, 'requests', outgoing);
    take(c, 'conversations', conversations);
    lastFullLoad = Date.now();
  }

  async function refreshRequests() {
    const [i, o] = await Promise.all([friendsApi.incoming(), friendsApi.outgoing()]);
    if (i.ok && i.data && Array.isArray(i.data.requests)) incoming.value = i.data.requests;
    if (o.ok && o.data && Array.isArray(o.data.requests)) outgoing.value = o.data.requests;
  }

  async function refreshFriends() {
    const r = await friendsApi.list();
    if (r.ok && r.data && Array.isArray(r.data.friends)) friends.value = r.data.friends;
  }

  async function loadConversations() {
    const r = await chatApi.conversations();
    if (r.ok && r.data && Array.isArray(r.data.conversations)) conversations.value = r.data.conversations;
  }

  async function search(text) {
    const q = String(text ?? '').trim();
    if (q.length < 2) {
      searchResults.value = [];
      return;
    }
    const r = await friendsApi.search(q);
    searchResults.value = r.ok && r.data && Array.isArray(r.data.users) ? r.data.users : [];
  }

  async function sendRequest(userId) {
    const r = await friendsApi.sendRequest(userId);
    if (!r.ok) return failText(r, 'İstek gönderilemedi');
    const hit = searchResults.value.find((u) => u.id === userId);
    if (hit) Object.assign(hit, { friendshipStatus: 'pending_sent', requestId: (r.data && r.data.requestId) ?? null });
    await refreshRequests();
    return null;
  }

  async function accept(requestId) {
    const r = await friendsApi.accept(requestId);
    if (!r.ok) return failText(r, 'Kabul edilemedi');
    incoming.value = incoming.value.filter((q) => q.id !== requestId);
    await Promise.all([refreshFriends(), loadConversations()]);
    return null;
  }

  async function reject(requestId) {
    const r = await friendsApi.reject(requestId);
    if (!r.ok) return failText(r, 'Reddedilemedi');
    incoming.value = incoming.value.filter((q) => q.id !== requestId);
    return null;
  }

  async function cancel(requestId) {
    const r = await friendsApi.cancel(requestId);
    if (!r.ok) return failText(r, 'İptal edilemedi');
    outgoing.value = outgoing.value.filter((q) => q.id !== requestId);
    const hit = searchResults.value.find((u) => u.requestId === requestId);
    if (hit) Object.assign(hit, { friendshipStatus: 'none', requestId: null });
    return null;
  }

  function dropFriend(friendId) {
    friends.value = friends.value.filter((f) => f.friendId !== friendId);
    conversations.value = conversations.value.filter((c) => c.friendId !== friendId);
    if (activeFriendId.value === friendId) activeFriendId.value = null;
  }

  async function remove(friendId) {
    const r = await friendsApi.remove(friendId);
    if (!r.ok) return failText(r, 'Çıkarılamadı');
    dropFriend(friendId);
    return null;
  }

  async function open(friendId) {
    activeFriendId.value = friendId;
    panelOpen.value = true;
    if (!(friendId in hasMore.value)) await loadMessages(friendId);
    await markRead(friendId);
  }

  function close() {
    activeFriendId.value = null;
  }

  // The first page replaces the list, keeping messages newer than its newest
  // (a push or a send that landed while it loaded).
  async function loadMessages(friendId) {
    const r = await chatApi.messages(friendId);
    const failed = !r.ok || !r.data || !Array.isArray(r.data.messages);
    failedLoads.value[friendId] = failed;
    if (failed) return;
    const page = [...r.data.messages].sort(byId);
    const newest = page.length ? page[page.length - 1].id : -Infinity;
    const later = (messages.value[friendId] || []).filter((m) => m.id > newest);
    messages.value[friendId] = [...page, ...later];
    hasMore.value[friendId] = page.length >= PAGE;
  }

  async function loadOlder(friendId) {
    const list = messages.value[friendId];
    if (!list || !list.length || !hasMore.value[friendId]) return;
    const r = await chatApi.messages(friendId, list[0].id);
    if (!r.ok || !r.data || !Array.isArray(r.data.messages)) return;
    const page = [...r.data.messages].sort(byId);
    const known = new Set((messages.value[friendId] || []).map((m) => m.id));
    messages.value[friendId] = [...page.filter((m) => !known.has(m.id)), ...(messages.value[friendId] || [])];
    hasMore.value[friendId] = page.length >= PAGE;
  }

  // Adds a message to its conversation; false when it was already there.
  function append(friendId, message) {
    const list = messages.value[friendId] || [];
    if (list.some((m) => m.id === message.id)) return false;
    messages.value[friendId] = [...list, message];
    const c = conversationOf(friendId);
    if (c) {
      c.lastMessage = message;
      conversations.value = [c, ...conversations.value.filter((x) => x !== c)];
    } else {
      const f = friendOf(friendId);
      conversations.value = [
        {
          friendId,
          friendUsername: f ? f.username : message.senderUsername,
          friendAvatarFileId: f ? f.avatarFileId : undefined,
          friendBadge: f ? f.badge : undefined,
          isOnline: f ? f.isOnline : false,
          lastMessage: message,
          unreadCount: 0,
        },
        ...conversations.value,
      ];
    }
    return true;
  }

  async function send(friendId, text) {
    const r = await chatApi.send(friendId, text);
    if (!r.ok || !r.data || !r.data.message) return failText(r, 'Gönderilemedi') || 'Gönderilemedi';
    append(friendId, r.data.message);
    return null;
  }

  async function sendFile(friendId, file) {
    const r = await chatApi.sendFile(friendId, file);
    if (!r.ok || !r.data || !r.data.message) return failText(r, 'Dosya gönderilemedi') || 'Dosya gönderilemedi';
    append(friendId, r.data.message);
    return null;
  }

  async function markRead(friendId) {
    const c = conversationOf(friendId);
    if (c) c.unreadCount = 0;
    const f = friendOf(friendId);
    if (f) f.unreadCount = 0;
    await chatApi.markRead(friendId);
  }

  async function deleteMessage(friendId, messageId) {
    const r = await chatApi.delete(messageId);
    if (!r.ok) return failText(r, 'Silinemedi');
    messages.value[friendId] = (messages.value[friendId] || []).filter((m) => m.id !== messageId);
    return null;
  }

  function sendTyping(friendId) {
    const now = Date.now();
    if (lastTypingSent !== null && now - lastTypingSent < TYPING_SEND_MS) return;
    lastTypingSent = now;
    chatApi.typing(friendId);
  }

  // One request per attachment: callers asking meanwhile share it; a failure
  // is forgotten so that a later call tries again. The picture is typed by
  // its file name, as a raster picture or plain bytes.
  async function fileUrl(fileId, fileName = '') {
    if (fileUrls.has(fileId)) return fileUrls.get(fileId);
    const pending = chatApi.fileBlob(fileId).then((r) => {
      if (!r.ok) {
        fileUrls.delete(fileId);
        return '';
      }
      const url = previewUrl(r.blob, 'image', fileName);
      fileUrls.set(fileId, url);
      return url;
    });
    fileUrls.set(fileId, pending);
    return pending;
  }

  const isTyping = (friendId) => {
    const at = typing.value[friendId];
    return at !== undefined && Date.now() - at < TYPING_SHOW_MS;
  };

  function onMessage(message) {
    const partner = message.isMine ? message.receiverId : message.senderId;
    append(partner, message);
    if (message.isMine) return false;
    if (panelOpen.value && activeFriendId.value === partner) {
      chatApi.markRead(partner);
      return false;
    }
    const c = conversationOf(partner);
    if (c) c.unreadCount = (c.unreadCount || 0) + 1;
    const f = friendOf(partner);
    if (f) f.unreadCount = (f.unreadCount || 0) + 1;
    return true;
  }

  function onRead(friendId) {
    for (const m of messages.value[friendId] || []) if (m.isMine && !m.isRead) m.isRead = true;
  }

  function onTyping(userId) {
    typing.value[userId] = Date.now();
    setTimeout(() => {
      const at = typing.value[userId];
      if (at !== undefined && Date.now() - at >= TYPING_KEEP_MS) delete typing.value[userId];
    }, TYPING_SHOW_MS);
  }

  function onFriendRequest(request) {
    if (incoming.value.some((q) => q.id === request.id)) return;
    incoming.value = [request, ...incoming.value];
  }

  function onFriendAccepted() {
    refreshFriends();
    refreshRequests();
    loadConversations();
  }

  const onFriendRemoved = dropFriend;

  function reset() {
    friends.value = [];
    incoming.value = [];
    outgoing.value = [];
    conversations.value = [];
    messages.value = {};
    hasMore.value = {};
    searchResults.value = [];
    activeFriendId.value = null;
    lastFullLoad = 0;
  }

  return {
    friends,
    incoming,
    outgoing,
    searchResults,
    loading,
    conversations,
    messages,
    hasMore,
    activeFriendId,
    activeFriend,
    activeMessages,
    activeState,
    typing,
    panelOpen,
    unreadMessages,
    badge,
    loadAll,
    refreshRequests,
    refreshFriends,
    search,
    sendRequest,
    accept,
    reject,
    cancel,
    remove,
    loadConversations,
    open,
    close,
    loadMessages,
    loadOlder,
    send,
    sendFile,
    markRead,
    deleteMessage,
    sendTyping,
    fileUrl,
    isTyping,
    onMessage,
    onRead,
    onTyping,
    onFriendRequest,
    onFriendAccepted,
    onFriendRemoved,
    reset,
  };
});
