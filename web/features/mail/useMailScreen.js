import { onActivated, onDeactivated, onUnmounted, reactive, ref, watch } from 'vue';
import { useRouter } from 'vue-router';
import { useAuthStore } from '../../auth/store.js';
import { useFlash } from '../../core/flash.js';
import { useActiveRoute, useScreenRefresh } from '../../core/screen.js';
import { useWindowEvent } from '../../core/listeners.js';
import { useBusy } from '../../core/busy.js';
import { mailApi, sameEmail } from './mailApi.js';
import { mailHealth } from './mailHealth.js';
import { findLinked } from './folders.js';
import { emptyConnectForm, senderOf } from './mailPresets.js';
import { useMailAccounts } from './mailAccounts.js';
import { useMailSession } from './mailSession.js';

const AUTO_MS = 60000;

// What ties the mail screen's parts together: the flash line, the accounts
// (mailAccounts.js) and the open session (mailSession.js), the actions that
// move between them (open an account, connect a new one, remove one, end the
// session), the deep link to a message and the refresh while it is shown.
export function useMailScreen() {
  const auth = useAuthStore();
  const router = useRouter();
  const route = useActiveRoute();
  const line = useFlash(3000, { keepErrors: true });
  const { flash, fail } = line;
  const accounts = useMailAccounts();
  const session = useMailSession({ flash, fail });
  const connectForm = reactive(emptyConnectForm());
  const adding = ref(false);
  const busy = reactive({ account: null, connecting: false });
  const actions = useBusy();

  async function enterSession(s, email) {
    session.enter(s, email, () => disconnect());
    await Promise.all([accounts.loadSessions(), accounts.loadAccounts(), session.load()]);
  }

  async function chooseSession(s) {
    session.select(s, s.email);
    await session.load();
  }

  const openAccount = actions.guard('open', async (account) => {
    const open = accounts.sessions.find((s) => sameEmail(s.email, account.email));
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
    const id = session.current;
    if (id) await mailApi.disconnect(id);
    session.leave();
    await accounts.loadSessions();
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
    adding.value = false;
    await enterSession(r.data, email);
  });

  // Whether the account may be removed; the managed mailbox may not.
  function mayRemove(account) {
    if (!account.isManaged && account !== accounts.managed) return true;
    fail('Mirola posta kutusu kaldırılamaz');
    return false;
  }

  function addAccount() {
    session.leave();
    adding.value = true;
  }

  const removeAccount = actions.guard((account) => `remove:${account.id}`, async (account) => {
    const open = accounts.sessions.find((s) => sameEmail(s.email, account.email));
    if (open) await mailApi.disconnect(open.id);
    const r = await mailApi.deleteSaved(account.id);
    if (!r.ok) return fail(r.error || 'Kaldırılamadı');
    mailHealth.clear(account.id);
    flash('Hesap kaldırıldı');
    await Promise.all([accounts.loadAccounts(), accounts.loadSessions()]);
    if (sameEmail(account.email, session.currentEmail)) {
      session.leave();
      if (accounts.managed) await openAccount(accounts.managed);
    }
  });

  const createMailbox = actions.guard('create', async () => {
    if ((await accounts.createMailbox()) && accounts.managed) await openAccount(accounts.managed);
  });

  async function deepLink() {
    const { msg, box, s } = route.query;
    if (box !== 'mirola' && !msg) return;
    if (!accounts.managed) {
      await Promise.all([accounts.loadAccounts(), accounts.loadMailbox()]);
      if (accounts.managed && !sameEmail(accounts.managed.email, session.currentEmail)) await openAccount(accounts.managed);
    }
    if (session.current) await session.openInbox((messages) => findLinked(messages, msg, s));
    router.replace('/server/mail');
  }

  // The managed mailbox opens by itself on the first load of a sign-in only:
  // once the user left it ("Hesaplar", "Kes"), showing the screen again keeps
  // the accounts, and opens no new session.
  let openedFor = null;
  async function load() {
    if (!auth.isAuthenticated) {
      session.leave();
      accounts.clear();
      return;
    }
    await accounts.loadAll();
    const first = openedFor !== auth.token;
    openedFor = auth.token;
    if (first && !session.current && accounts.managed) await openAccount(accounts.managed);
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
    if (document.visibilityState === 'visible') session.refresh(false);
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
    session.refresh(false);
  });
  onDeactivated(stopAuto);
  onUnmounted(stopAuto);
  useWindowEvent('visibilitychange', () => timer !== null && autoRefresh());
  useWindowEvent('focus', () => timer !== null && session.refresh(false));
  useWindowEvent('mail:received', (e) => {
    const address = e.detail && e.detail.address;
    if (timer !== null && session.current && (!address || sameEmail(address, session.currentEmail))) session.refresh(false);
  });

  return reactive({
    line, accounts, session, connectForm, adding, busy,
    openAccount, chooseSession, disconnect, connectNew, mayRemove, addAccount, removeAccount, createMailbox,
  });
}
