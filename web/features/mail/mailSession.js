import { computed, reactive, ref } from 'vue';
import { useJobsStore } from '../../core/jobs.js';
import { useBusy } from '../../core/busy.js';
import { listOf, mailApi } from './mailApi.js';
import { inboxOf, isExpired, PAGE_SIZE, pageCount } from './folders.js';

const JOB = 'mail-session';

// The open mail session of the screen: its folders, the page of messages of
// the chosen folder and the message read, and the pane a narrow window shows.
// Answers for a session that is no longer current are dropped; an answer
// that says the session expired closes it. `flash` is the screen's flash line.
export function useMailSession({ flash, fail }) {
  const jobs = useJobsStore();
  const current = ref(null);
  const currentEmail = ref('');
  const folders = ref([]);
  const folder = ref('INBOX');
  const page = ref(1);
  const list = ref({ messages: [], totalCount: 0, unreadCount: 0 });
  const detail = ref(null);
  const pane = ref('folders');
  const busy = reactive({ folders: false, messages: false, detail: false, refreshing: false });
  const actions = useBusy();
  const pages = computed(() => pageCount(list.value.totalCount));

  function leave() {
    jobs.finish(JOB);
    current.value = null;
    currentEmail.value = '';
    folders.value = [];
    list.value = { messages: [], totalCount: 0, unreadCount: 0 };
    detail.value = null;
  }

  // Whether `error` says the session expired; then it is closed.
  function expired(error) {
    if (!isExpired(error)) return false;
    fail('Oturum süresi doldu, tekrar bağlan');
    leave();
    return true;
  }

  async function loadFolders({ silent = false } = {}) {
    const id = current.value;
    if (!id) return;
    if (!silent) busy.folders = true;
    const r = await mailApi.folders(id);
    if (!silent) busy.folders = false;
    if (id !== current.value) return;
    if (r.ok) folders.value = listOf(r);
    else expired(r.error);
  }

  async function loadMessages({ silent = false } = {}) {
    const id = current.value;
    if (!id) return;
    if (!silent) busy.messages = true;
    const r = await mailApi.messages(id, folder.value, page.value, PAGE_SIZE);
    if (!silent) busy.messages = false;
    if (id !== current.value) return;
    if (r.ok && r.data) list.value = { messages: r.data.messages || [], totalCount: r.data.totalCount || 0, unreadCount: r.data.unreadCount || 0 };
    else if (!r.ok) expired(r.error);
  }

  // Makes `session` (of the address `email`) the current one, on its inbox.
  function select(session, email) {
    current.value = session.id;
    currentEmail.value = email || '';
    folder.value = 'INBOX';
    detail.value = null;
    page.value = 1;
    pane.value = 'list';
  }

  // Selects `session` as the one the user works in, with its job in the
  // jobs ring (`cancel` ends it from there).
  function enter(session, email, cancel) {
    select(session, email);
    jobs.start({ id: JOB, label: `Mail: ${email}`, path: '/server/mail', icon: 'pi pi-envelope', cancel, idle: true });
  }

  const load = () => Promise.all([loadFolders(), loadMessages()]);

  async function chooseFolder(name) {
    folder.value = name;
    detail.value = null;
    page.value = 1;
    pane.value = 'list';
    await loadMessages();
  }

  async function setPage(n) {
    page.value = Math.min(Math.max(1, n), pages.value);
    await loadMessages();
  }

  // The platform marks an opened mail read on its side; the row, the list's
  // count and the folder's badge follow at once.
  function markReadLocally(m) {
    m.isRead = true;
    list.value = { ...list.value, unreadCount: Math.max(0, list.value.unreadCount - 1) };
    folders.value = folders.value.map((f) => (f.name === folder.value && f.unreadCount > 0 ? { ...f, unreadCount: f.unreadCount - 1 } : f));
  }

  async function openMessage(m) {
    const id = current.value;
    pane.value = 'detail';
    busy.detail = true;
    const r = await mailApi.message(id, folder.value, m.uniqueId);
    busy.detail = false;
    if (id !== current.value) return;
    if (r.ok && r.data) {
      detail.value = r.data;
      if (!m.isRead) markReadLocally(m);
    } else if (!expired(r.error)) fail(r.error || 'Mesaj yüklenemedi');
  }

  const deleteMessage = actions.guard((m) => `delete:${m.uniqueId}`, async (m) => {
    const r = await mailApi.remove(current.value, folder.value, m.uniqueId);
    if (!r.ok) {
      if (!expired(r.error)) fail('Silinemedi');
      return;
    }
    list.value = { ...list.value, messages: list.value.messages.filter((x) => x !== m) };
    if (detail.value && detail.value.uniqueId === m.uniqueId) detail.value = null;
    flash('Silindi');
  });

  const inboxUnread = () => (inboxOf(folders.value) || { unreadCount: 0 }).unreadCount || 0;

  // Reloads folders and messages without showing them loading; flashes how
  // many new mails the inbox has, or "Güncel" when the user asked.
  async function refresh(manual = false) {
    if (!current.value || busy.refreshing) return;
    busy.refreshing = true;
    const before = inboxUnread();
    await Promise.all([loadFolders({ silent: true }), loadMessages({ silent: true })]);
    busy.refreshing = false;
    const grown = inboxUnread() - before;
    if (grown > 0) flash(`${grown} yeni mesaj`);
    else if (manual && current.value) flash('Güncel');
  }

  // Opens the inbox's first page, quietly, and answers the message of the
  // list that `find` picks (or null).
  async function openInbox(find) {
    const inbox = inboxOf(folders.value);
    const name = inbox ? inbox.name : 'INBOX';
    if (folder.value !== name || page.value !== 1) {
      folder.value = name;
      page.value = 1;
      detail.value = null;
    }
    await loadMessages({ silent: true });
    const found = find(list.value.messages);
    if (found) await openMessage(found);
  }

  const showPane = (name) => (pane.value = name);

  return reactive({
    current, currentEmail, folders, folder, page, pages, list, detail, pane, busy,
    leave, expired, select, enter, load, chooseFolder, setPage, openMessage, deleteMessage, refresh, openInbox, showPane,
  });
}
