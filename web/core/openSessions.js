import { invoke } from './native/bridge.js';
import { isNativeShell } from './platform.js';

// The native sessions that outlive the page: a page loaded again (its web
// process ended, or it was reloaded) takes up what the program still has open.
// takeOpenSessions(...kinds) answers, per kind ("terminals", "sftp",
// "transfers", "databases", "redis"), the list app_sessions gives. Each kind
// is given once per page, to the screen that asks first: every session opened
// after that belongs to this page already, so later asks answer [].
const taken = new Set();

export async function takeOpenSessions(...kinds) {
  const fresh = kinds.filter((k) => !taken.has(k));
  for (const k of fresh) taken.add(k);
  const out = Object.fromEntries(kinds.map((k) => [k, []]));
  if (!isNativeShell || !fresh.length) return out;
  try {
    const all = await invoke('app_sessions');
    for (const k of fresh) if (Array.isArray(all?.[k])) out[k] = all[k];
  } catch {
    // nothing to take up then
  }
  return out;
}

