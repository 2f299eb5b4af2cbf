import { ref } from 'vue';
import { apiOrigin } from '../core/config.js';
import { transport } from '../core/api.js';

const LOOPBACK = new Set(['127.0.0.1', '[::1]', 'localhost']);
const WAIT_MS = 2000;

// The demo account of the local stand-in platform, which the sign-in screen
// shows; null for any other platform. Asked once, only of a loopback origin.
export const demoAccount = ref(null);
let asked = false;

export async function askDemoAccount() {
  if (asked) return demoAccount.value;
  asked = true;
  let host = '';
  try {
    host = new URL(apiOrigin).hostname;
  } catch {
    return null;
  }
  if (!LOOPBACK.has(host)) return null;
  try {
    const r = await transport(`${apiOrigin}/__test/demo-account`, { signal: AbortSignal.timeout(WAIT_MS) });
    if (!r.ok) return null;
    const d = await r.json();
    if (typeof d.username === 'string' && typeof d.password === 'string') demoAccount.value = { username: d.username, password: d.password };
  } catch {
    // not the stand-in
  }
  return demoAccount.value;
}
