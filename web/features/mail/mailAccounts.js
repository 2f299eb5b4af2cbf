import { computed, reactive, ref } from 'vue';
import { listOf, mailApi, managedAccountOf } from './mailApi.js';
import { senderChoices } from './compose.js';

// The user's mail accounts as the screen holds them: the open sessions, the
// saved accounts (the managed one apart from the external ones), the managed
// mailbox or why it is missing, and the senders a message can go from.
export function useMailAccounts() {
  const sessions = ref([]);
  const accounts = ref([]);
  const mailbox = ref(null);
  const missing = ref(null);
  const creating = ref(false);

  const managed = computed(() => managedAccountOf(accounts.value));
  const external = computed(() => accounts.value.filter((a) => a !== managed.value && !a.isManaged));
  const choices = computed(() =>
    senderChoices({ sessions: sessions.value, accounts: accounts.value, mailboxAddress: mailbox.value && mailbox.value.address, managedEmail: managed.value && managed.value.email }),
  );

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
  const loadAll = () => Promise.all([loadSessions(), loadAccounts(), loadMailbox()]);

  // Opens the managed mailbox on the platform; answers whether it opened
  // (a failure is said where the mailbox would be).
  async function createMailbox() {
    creating.value = true;
    const r = await mailApi.createMailbox();
    creating.value = false;
    if (!r.ok) {
      missing.value = { ...(missing.value || { canCreate: true }), text: r.error || 'Posta kutusu açılamadı' };
      return false;
    }
    await Promise.all([loadMailbox(), loadAccounts()]);
    return true;
  }

  function clear() {
    sessions.value = [];
    accounts.value = [];
    mailbox.value = null;
    missing.value = null;
  }

  return reactive({
    sessions, accounts, mailbox, missing, creating, managed, external, choices,
    loadSessions, loadAccounts, loadMailbox, loadAll, createMailbox, clear,
  });
}
