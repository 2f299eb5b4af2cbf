import { isNativeShell } from './platform.js';
import { loadStore } from './native/store.js';

// The sign-in token and other small values: the store file "auth.json"
// inside the program, local storage on the web, under the same keys.
// Failures propagate to the caller.
export const TRUST_TOKEN_KEY = 'trustToken';
const TOKEN_KEY = 'authToken';

let file = null;
function authFile() {
  if (!file) file = loadStore('auth.json').catch((e) => ((file = null), Promise.reject(e)));
  return file;
}

async function get(key) {
  if (!isNativeShell) return localStorage.getItem(key);
  const v = await (await authFile()).get(key);
  return v ?? null;
}

async function set(key, value) {
  if (!isNativeShell) return localStorage.setItem(key, value);
  const f = await authFile();
  await f.set(key, value);
  await f.save();
}

async function clear(key) {
  if (!isNativeShell) return localStorage.removeItem(key);
  const f = await authFile();
  await f.delete(key);
  await f.save();
}

export const kvStore = { get, set, clear };

export const tokenStore = {
  get: () => get(TOKEN_KEY),
  set: (token) => set(TOKEN_KEY, token),
  clear: () => clear(TOKEN_KEY),
};
