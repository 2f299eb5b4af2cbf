import { useAuthStore } from '../auth/store.js';
import { useConnectivityStore } from '../shell/connectivity.js';
import { buildConnection, DISCONNECTED } from './hubConnection.js';
import { hubNative, onDesktop } from './hubNative.js';
import { MESSAGES } from './messages.js';
import { useNotificationsStore } from '../core/notifications.js';
import { installAgentJobListener, installClipSkipNotice } from './relays.js';
import { installAuthWatcher } from './userServices.js';

// The page's one connection to the notification hub. A replaced connection
// is forgotten: whatever it reports later changes nothing.

export const WATCHDOG_MS = 60000;

let current = null;
let currentToken = '';
let requested = null;
let queue = Promise.resolve();
let busy = 0;
let installed = false;

export const hubConnection = () => current;
export const hubToken = () => currentToken;

async function registerAgent(conn) {
  if (!(await onDesktop())) return;
  const id = await hubNative.identity().catch(() => null);
  if (!id || id.deviceId == null || conn !== current) return;
  try {
    await conn.invoke('RegisterAgentDevice', id.deviceId, id.deviceKey);
  } catch (e) {
    const text = String((e && e.message) || e);
    if (!text.includes('device_revoked_or_unknown')) console.warn('RegisterAgentDevice', text);
  }
}

function up(conn, token) {
  useConnectivityStore().setHub(true);
  if (!token) return;
  useNotificationsStore().fetch();
  registerAgent(conn);
}

function wire(conn, token) {
  const mine = () => conn === current;
  for (const [name, handle] of Object.entries(MESSAGES)) {
    conn.on(name, (payload) => {
      if (!mine()) return;
      Promise.resolve()
        .then(() => handle(payload ?? {}, { token }))
        .catch((e) => console.warn(name, e));
    });
  }
  const down = () => {
    if (mine()) useConnectivityStore().setHub(false);
  };
  conn.onclose(down);
  conn.onreconnecting(down);
  conn.onreconnected(() => {
    if (mine()) up(conn, token);
  });
}

// Opens the connection for `token` (or an anonymous one) in place of the
// current one. Calls run one after the other, each after the previous start
// has settled, so two connections never overlap.
export function connectNotificationHub(token) {
  requested = token || '';
  busy += 1;
  queue = queue
    .then(() => open(token || ''))
    .catch((e) => console.warn('hub', e))
    .finally(() => {
      busy -= 1;
    });
  return queue;
}

async function open(token) {
  const old = current;
  current = null;
  if (old) await Promise.resolve(old.stop()).catch(() => {});
  const conn = buildConnection(token);
  current = conn;
  currentToken = token;
  wire(conn, token);
  const connectivity = useConnectivityStore();
  try {
    await conn.start();
  } catch (e) {
    if (conn !== current) return;
    connectivity.setHub(false);
    connectivity.hubError = String((e && e.message) || e);
    return;
  }
  if (conn !== current) return;
  connectivity.hubError = '';
  up(conn, token);
}

function watchdog() {
  const auth = useAuthStore();
  if (busy || !auth.ready) return;
  if (current && current.state !== DISCONNECTED) return;
  connectNotificationHub(auth.token);
}

export function installHub() {
  if (installed) return;
  installed = true;
  installAuthWatcher({
    connected: (token) => (current !== null || busy > 0) && requested === (token || ''),
    connect: connectNotificationHub,
  });
  installClipSkipNotice();
  installAgentJobListener();
  setInterval(watchdog, WATCHDOG_MS);
}
