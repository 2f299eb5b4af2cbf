import { emitWindowEvent } from '../../core/events.js';
import { useNotificationsStore } from '../../core/notifications.js';
import { listOf, mailApi, sameEmail } from './mailApi.js';
import { mailHealth } from './mailHealth.js';
import { latestWins, queuedRun } from '../../core/latest.js';

const EVERY_MS = 180000;

// Checks the user's external mail accounts for new unread mail while a user
// is signed in. The first poll only learns what is unread; a poll asked for
// while one runs follows it, and a stop drops what the running one learns.
let timer = null;
const polls = latestWins();
const unreadSets = new Map();

const onVisible = () => {
  if (!document.hidden) poll();
};

export function startMailPoller() {
  if (timer !== null) return;
  timer = setInterval(onVisible, EVERY_MS);
  document.addEventListener('visibilitychange', onVisible);
  poll();
}

export function stopMailPoller() {
  clearInterval(timer);
  timer = null;
  polls.drop();
  unreadSets.clear();
  document.removeEventListener('visibilitychange', onVisible);
}

async function sessionFor(account, sessions) {
  const open = sessions.find((s) => sameEmail(s.email, account.email));
  if (open) return open;
  if (!mailHealth.canTry(account.id)) return null;
  const r = await mailApi.connectSaved(account.id);
  if (!r.ok || !r.data) {
    mailHealth.recordFailure(account.id, r.error);
    return null;
  }
  mailHealth.clear(account.id);
  return r.data;
}

function announce(account, fresh) {
  const notices = useNotificationsStore();
  if (fresh.length === 1) {
    const m = fresh[0];
    const from = m.from || {};
    notices.add({ kind: 'info', source: 'mail', path: '/server/mail', title: from.name || from.email || account.email, message: m.subject || '(konu yok)' });
  } else {
    notices.add({ kind: 'info', source: 'mail', path: '/server/mail', title: account.email, message: `${fresh.length} yeni mesaj` });
  }
  emitWindowEvent('mail:received', { address: account.email });
}

async function pollAccount(account, sessions, current) {
  const session = await sessionFor(account, sessions);
  if (!session) return;
  const r = await mailApi.messages(session.id, 'INBOX', 1, 20);
  if (!r.ok || !r.data || !current()) return;
  const unread = (r.data.messages || []).filter((m) => !m.isRead);
  const known = unreadSets.get(account.id);
  if (known) {
    const fresh = unread.filter((m) => !known.has(m.uniqueId));
    if (fresh.length) announce(account, fresh);
  }
  unreadSets.set(account.id, new Set(unread.map((m) => m.uniqueId)));
}

const poll = queuedRun(async () => {
  const current = polls.begin();
  try {
    const [saved, open] = await Promise.all([mailApi.savedAccounts(), mailApi.sessions()]);
    if (!saved.ok) return;
    const sessions = listOf(open);
    for (const account of listOf(saved)) {
      if (account.isManaged || !current()) continue;
      try {
        await pollAccount(account, sessions, current);
      } catch {
        // the next account goes on
      }
    }
  } catch {
    // a poll never reaches the user
  }
});
