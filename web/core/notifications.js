import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { apiClient } from './api.js';
import { mapServerNotification } from './notificationTypes.js';
import { notifyDesktop } from './desktopNotify.js';

const MAX_LOCAL = 300;
const MAX_TOASTS = 3;
const TOAST_MS = 5000;
const EXPECT_MS = 3000;
const MAIL_LINKS_MAX = 100;
let localCounter = 0;

const byNewest = (a, b) => b.at - a.at;

// The page's notification centre: the platform's notifications plus the
// notices the page raises itself, each shown as a toast.
export const useNotificationsStore = defineStore('notifications', () => {
  const items = ref([]);
  const serverUnread = ref(0);
  const nextBefore = ref(null);
  const loading = ref(false);
  const loaded = ref(false);
  const toasts = ref([]);
  const lastArrival = new Map();
  const showings = new Map();
  const mailLinks = new Map();
  // Server entries pushed while a list request is out: its answer may predate them.
  const pushedDuringFetch = new Set();
  let fetching = 0;
  const unread = computed(() => serverUnread.value + items.value.filter((e) => !e.serverId && !e.read).length);

  // A pushed mail's link: entries of that sender and subject, now and from
  // later server lists, open the mail at path.
  function linkMail(sender, subject, messageId, path) {
    const key = `${sender}|${subject}`;
    mailLinks.delete(key);
    mailLinks.set(key, messageId);
    if (mailLinks.size > MAIL_LINKS_MAX) mailLinks.delete(mailLinks.keys().next().value);
    for (const e of items.value) {
      if (e.type === 'mail_received' && e.title === sender && e.message === subject) e.path = path;
    }
  }

  // Each showing of a toast has its own timer, which ends only that showing.
  function toast(entry, os = true) {
    const showing = {};
    showings.set(entry.id, showing);
    toasts.value = [entry, ...toasts.value.filter((t) => t.id !== entry.id)].slice(0, MAX_TOASTS);
    setTimeout(() => {
      if (showings.get(entry.id) === showing) dismissToast(entry.id);
    }, TOAST_MS);
    if (os) notifyDesktop(entry);
  }

  function dismissToast(id) {
    showings.delete(id);
    toasts.value = toasts.value.filter((t) => t.id !== id);
  }

  const mapAll = (list) => (list || []).map((n) => mapServerNotification(n, mailLinks));

  async function fetch() {
    loading.value = true;
    fetching += 1;
    try {
      const r = await apiClient.get('/notifications?limit=50');
      if (!r.ok) return;
      const d = r.data || {};
      const answered = mapAll(d.items);
      const ids = new Set(answered.map((e) => e.id));
      const late = items.value.filter((e) => e.serverId && pushedDuringFetch.has(e.id) && !ids.has(e.id));
      items.value = [...items.value.filter((e) => !e.serverId), ...late, ...answered].sort(byNewest);
      serverUnread.value = (d.unreadCount ?? 0) + late.filter((e) => !e.read).length;
      nextBefore.value = d.nextBefore ?? null;
      loaded.value = true;
    } finally {
      fetching -= 1;
      if (!fetching) pushedDuringFetch.clear();
      loading.value = false;
    }
  }

  async function hydrate() {
    if (!loaded.value) await fetch();
  }

  async function loadMore() {
    if (nextBefore.value === null || loading.value) return;
    loading.value = true;
    try {
      const r = await apiClient.get(`/notifications?limit=50&before=${encodeURIComponent(nextBefore.value)}`);
      if (!r.ok) return;
      const d = r.data || {};
      const known = new Set(items.value.map((e) => e.id));
      items.value = [...items.value, ...mapAll(d.items).filter((e) => !known.has(e.id))].sort(byNewest);
      nextBefore.value = d.nextBefore ?? null;
    } finally {
      loading.value = false;
    }
  }

  function add(entry) {
    const e = {
      id: entry.id || `l${Date.now()}-${++localCounter}`,
      kind: entry.kind || 'info',
      title: entry.title || '',
      message: entry.message || '',
      source: entry.source || 'system',
      path: entry.path,
      at: entry.at ?? Date.now(),
      read: false,
    };
    items.value = [e, ...items.value.filter((x) => x.id !== e.id)].sort(byNewest).slice(0, MAX_LOCAL);
    toast(e);
    return e;
  }

  function addServer(n, options = {}) {
    lastArrival.set(n.type, Date.now());
    const e = mapServerNotification(n, mailLinks);
    const listed = items.value.find((x) => x.id === e.id);
    if (fetching) pushedDuringFetch.add(e.id);
    if (!listed) {
      items.value = [e, ...items.value].sort(byNewest);
      if (!e.read) serverUnread.value += 1;
    }
    toast(listed || e, options.os !== false);
    return listed || e;
  }

  function expect(type, entry) {
    const t = Date.now();
    setTimeout(() => {
      const last = lastArrival.get(type);
      if (last === undefined || last < t - 500) add(entry);
    }, EXPECT_MS);
  }

  const find = (id) => items.value.find((e) => e.id === id);

  function markRead(id) {
    const e = find(id);
    if (!e || e.read) return;
    e.read = true;
    if (e.serverId) {
      serverUnread.value = Math.max(0, serverUnread.value - 1);
      apiClient.post(`/notifications/${e.serverId}/read`, {});
    }
  }

  function markAllRead() {
    for (const e of items.value) e.read = true;
    serverUnread.value = 0;
    apiClient.post('/notifications/read-all', {});
  }

  function remove(id) {
    const e = find(id);
    if (!e) return;
    items.value = items.value.filter((x) => x.id !== id);
    if (e.serverId) {
      if (!e.read) serverUnread.value = Math.max(0, serverUnread.value - 1);
      apiClient.del(`/notifications/${e.serverId}`);
    }
  }

  function clear() {
    items.value = [];
    serverUnread.value = 0;
    nextBefore.value = null;
    apiClient.del('/notifications');
  }

  function reset() {
    items.value = [];
    serverUnread.value = 0;
    nextBefore.value = null;
    loaded.value = false;
  }

  return {
    items,
    serverUnread,
    nextBefore,
    loading,
    loaded,
    toasts,
    unread,
    linkMail,
    hydrate,
    fetch,
    loadMore,
    add,
    addServer,
    expect,
    markRead,
    markAllRead,
    remove,
    clear,
    reset,
    dismissToast,
  };
});
