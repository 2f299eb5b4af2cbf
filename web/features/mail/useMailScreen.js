import { computed, inject, onActivated, onDeactivated, onUnmounted, provide, reactive, ref, watch } from 'vue';
import { useRouter } from 'vue-router';
import { useAuthStore } from '../../auth/store.js';
import { useJobsStore } from '../../core/jobs.js';
import { useFlash } from '../../core/flash.js';
import { useActiveRoute, useScreenRefresh } from '../../core/screen.js';
import { useWindowEvent } from '../../core/listeners.js';
import { listOf, mailApi, managedAccountOf, sameEmail } from './mailApi.js';
import { mailHealth } from './mailHealth.js';
import { findLinked, inboxOf, isExpired, PAGE_SIZE, pageCount } from './folders.js';
import { emptyConnectForm, senderOf } from './mailPresets.js';
import { composeTitle, defaultSender, emptyForm, forwardForm, quotedBody, replyForm, senderChoices } from './compose.js';
import { useBusy } from '../../core/busy.js';

const KEY = Symbol('mail');
const JOB = 'mail-session';
const AUTO_MS = 60000;

export const useMail = () => inject(KEY);

// The whole state of the mail screen, created by the view and given to its
// parts: accounts, the current session with its folders and messages, the
// connect and compose forms.
export function useMailScreen() {
  const auth = useAuthStore();
  const jobs = useJobsStore();
  const router = useRouter();
  const route = useActiveRoute();
  const { text: flashText, failed: flashFailed, flash, fail, report } = useFlash(3000, { keepErrors: true });

  const sessions = ref([]);
  const accounts = ref([]);
  const mailbox = ref(null);
  const missing = ref(null);
  const current = ref(null);
  const currentEmail = ref('');
  const folders = ref([]);
  const folder = ref('INBOX');
  const page = ref(1);
  const list = ref({ messages: [], totalCount: 0, unreadCount: 0 });
  const detail = ref(null);
  const pane = ref('folders');
  const showAdd = ref(false);
  const connectForm = reactive(emptyConnectForm());
  const compose = reactive({ open: false, form: emptyForm(), sender: null });
  const busy = reactive({ account: null, connecting: false, folders: false, messages: false, detail: false, sending: false, refreshing: false, creating: false });
  const actions = useBusy();

  const managed = computed(() => managedAccountOf(accounts.value));
  const external = computed(() => accounts.value.filter((a) => a !== managed.value && !a.isManaged));
  const pages = computed(() => pageCount(list.value.totalCount));
  const choices = computed(() =>
    senderChoices({ sessions: sessions.value, accounts: accounts.value, mailboxAddress: mailbox.value && mailbox.value.address, managedEmail: managed.value && managed.value.email }),
  );
  const composeTitleText = computed(() => composeTitle(compose.form.subject));

  async function loadSessions() {
    sessions.value = listOf(await mailApi.sessions());
  }
  async function loadAccounts() {
    accounts.value = listOf(await mailApi.savedAccounts());
  }
  async function loadMailbox() {
    const r = await mailApi.mailbox();
    if (r.ok && r.data && r.data.exists) {
      mailbox.value = r.data.mailbox;
      missing.value = null;
    } else if (r.ok) {
      const d = r.data || {};
      mailbox.value = null;
      missing.value = { canCreate: d.canCreate !== false, text: d.error || d.message || 'Mirola posta kutun henüz açılmamış.' };
    } else {
      mailbox.value = null;
      missing.value = { canCreate: true, text: r.error || 'Posta kutusu bilgisi alınamadı' };
    }
  }

  function expired(error) {
    if (!isExpired(error)) return false;
    fail('Oturum süresi doldu, tekrar bağlan');
    leaveLocal();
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

  function leaveLocal() {
    jobs.finish(JOB);
    current.value = null;
    currentEmail.value = '';
    folders.value = [];
    list.value = { messages: [], totalCount: 0, unreadCount: 0 };
    detail.value = null;
  }

  function select(session, email) {
    current.value = session.id;
    currentEmail.value = email || '';
    folder.value = 'INBOX';
    detail.value = null;
    page.value = 1;
    pane.value = 'list';
  }

  async function enterSession(session, email) {
    select(session, email);
    jobs.start({ id: JOB, label: `Mail: ${email}`, path: '/server/mail', icon: 'pi pi-envelope', cancel: () => disconnect(), idle: true });
    await Promise.all([loadSessions(), loadAccounts(), loadFolders(), loadMessages()]);
  }

  async function chooseSession(session) {
    select(session, session.email);
    await Promise.all([loadFolders(), loadMessages()]);
  }

  const openAccount = actions.guard('open', async (account) => {
    const open = sessions.value.find((s) => sameEmail(s.email, account.email));
    if (open) return enterSession(open, account.email);
    const isExternal = !account.isManaged;
    busy.account = account.id;
    const r = await mailApi.connectSaved(account.id);
    busy.account = null;
    if (r.ok && r.data) {
      if (isExternal) mailHealth.clear(account.id);
      return enterSession(r.data, account.email);
    }
    if (isExternal) mailHealth.recordFailure(account.id, r.error);
    fail(r.error || 'Bağlantı hatası');
  });

  const disconnect = actions.guard('disconnect', async () => {
    const id = current.value;
    if (id) await mailApi.disconnect(id);
    leaveLocal();
    await loadSessions();
    flash('Bağlantı kesildi');
  });

  const connectNew = actions.guard('connect', async () => {
    const f = connectForm;
    if (!f.host.trim() || !f.username.trim() || !f.password) return fail('Host, kullanıcı ve parola gerekli');
    const sender = senderOf(f);
    if (sender.error) return fail(sender.error);
    busy.connecting = true;
    const r = await mailApi.connect({ ...f, host: f.host.trim(), username: f.username.trim(), email: sender.email, smtpHost: f.smtpHost.trim() });
    busy.connecting = false;
    if (!r.ok || !r.data) return fail(r.error || 'Bağlantı hatası');
    flash('Bağlandı');
    const email = sender.email || f.username.trim();
    f.password = '';
    showAdd.value = false;
    await enterSession(r.data, email);
  });

  const removing = ref(null);
  function askRemove(account) {
    if (account.isManaged || account === managed.value) return fail('Mirola posta kutusu kaldırılamaz');
    removing.value = account;
  }

  function addAccount() {
    leaveLocal();
    showAdd.value = true;
  }

  const removeAccount = actions.guard((account) => `remove:${account.id}`, async (account) => {
    const open = sessions.value.find((s) => sameEmail(s.email, account.email));
    if (open) await mailApi.disconnect(open.id);
    const r = await mailApi.deleteSaved(account.id);
    if (!r.ok) return fail(r.error || 'Kaldırılamadı');
    mailHealth.clear(account.id);
    flash('Hesap kaldırıldı');
    await Promise.all([loadAccounts(), loadSessions()]);
    if (sameEmail(account.email, currentEmail.value)) {
      leaveLocal();
      if (managed.value) await openAccount(managed.value);
    }
  });

  const createMailbox = actions.guard('create', async () => {
    busy.creating = true;
    const r = await mailApi.createMailbox();
    busy.creating = false;
    if (!r.ok) {
      missing.value = { ...(missing.value || { canCreate: true }), text: r.error || 'Posta kutusu açılamadı' };
      return;
    }
    await Promise.all([loadMailbox(), loadAccounts()]);
    if (managed.value) await openAccount(managed.value);
  });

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

  function openCompose(kind = 'new') {
    const reply = kind !== 'new' && detail.value;
    compose.form = kind === 'reply' && reply ? replyForm(detail.value) : kind === 'forward' && reply ? forwardForm(detail.value) : emptyForm();
    compose.sender = defaultSender(choices.value, { reply: Boolean(reply), currentSessionId: current.value });
    compose.open = true;
  }

  async function senderSession() {
    const key = compose.sender || '';
    if (key.startsWith('sid:')) return key.slice(4);
    if (!key.startsWith('acc:')) return current.value;
    const r = await mailApi.connectSaved(key.slice(4));
    if (!r.ok || !r.data) {
      fail(r.error || 'Gönderen hesaba bağlanılamadı');
      return null;
    }
    await loadSessions();
    return r.data.id;
  }

  const sendCompose = actions.guard('send', async () => {
    const f = compose.form;
    if (!current.value) return;
    if (!f.to.trim() || !f.subject.trim()) return fail('Alıcı ve konu gerekli');
    busy.sending = true;
    const sid = await senderSession();
    if (!sid) {
      busy.sending = false;
      return;
    }
    const body = f.quoted ? quotedBody(f.body, f.quoted) : f.body;
    const r = await mailApi.send(sid, { to: f.to.trim(), cc: f.cc.trim(), subject: f.subject, body, isHtml: f.quoted ? true : f.isHtml });
    busy.sending = false;
    if (r.ok) {
      flash('Gönderildi');
      compose.open = false;
    } else if (!expired(r.error)) fail(r.error || 'Gönderilemedi');
  });

  async function deepLink() {
    const { msg, box, s } = route.query;
    if (box !== 'mirola' && !msg) return;
    if (!managed.value) {
      await Promise.all([loadAccounts(), loadMailbox()]);
      if (managed.value && !sameEmail(managed.value.email, currentEmail.value)) await openAccount(managed.value);
    }
    if (current.value) {
      const inbox = inboxOf(folders.value);
      const name = inbox ? inbox.name : 'INBOX';
      if (folder.value !== name || page.value !== 1) {
        folder.value = name;
        page.value = 1;
        detail.value = null;
      }
      await loadMessages({ silent: true });
      const found = findLinked(list.value.messages, msg, s);
      if (found) await openMessage(found);
    }
    router.replace('/server/mail');
  }

  // The managed mailbox opens by itself on the first load of a sign-in only:
  // once the user left it ("Hesaplar", "Kes"), showing the screen again keeps
  // the accounts, and opens no new session.
  let openedFor = null;
  async function load() {
    if (!auth.isAuthenticated) {
      leaveLocal();
      sessions.value = [];
      accounts.value = [];
      mailbox.value = null;
      missing.value = null;
      return;
    }
    await Promise.all([loadSessions(), loadAccounts(), loadMailbox()]);
    const first = openedFor !== auth.token;
    openedFor = auth.token;
    if (first && !current.value && managed.value) await openAccount(managed.value);
    await deepLink();
  }
  useScreenRefresh(load);
  watch(
    () => [route.query.msg, route.query.box],
    ([msg, box]) => {
      if (msg || box) deepLink();
    },
  );

  // Automatic refresh while the screen is shown.
  let timer = null;
  const autoRefresh = () => {
    if (document.visibilityState === 'visible') refresh(false);
  };
  function startAuto() {
    stopAuto();
    timer = setInterval(autoRefresh, AUTO_MS);
  }
  function stopAuto() {
    clearInterval(timer);
    timer = null;
  }
  startAuto();
  onActivated(() => {
    if (timer !== null) return;
    startAuto();
    refresh(false);
  });
  onDeactivated(stopAuto);
  onUnmounted(stopAuto);
  useWindowEvent('visibilitychange', () => timer !== null && autoRefresh());
  useWindowEvent('focus', () => timer !== null && refresh(false));
  useWindowEvent('mail:received', (e) => {
    const address = e.detail && e.detail.address;
    if (timer !== null && current.value && (!address || sameEmail(address, currentEmail.value))) refresh(false);
  });

  const screen = reactive({
    sessions, accounts, mailbox, missing, current, currentEmail, folders, folder, page, pages, list, detail, pane,
    showAdd, connectForm, compose, busy, managed, external, choices, composeTitleText, flashText, flashFailed, flash, fail, report,
    removing, askRemove, addAccount, openAccount, chooseSession, leaveLocal, disconnect, connectNew, removeAccount, createMailbox,
    chooseFolder, setPage, openMessage, deleteMessage, refresh, openCompose, sendCompose,
  });
  provide(KEY, screen);
  return screen;
}
