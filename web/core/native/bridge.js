// The only module that touches the host's page object, window.__OMNIDESK__.
// Every native command and page service goes through invoke/listen here.

export function hasBridge() {
  return typeof window !== 'undefined' && Boolean(window.__OMNIDESK__);
}

// invoke(cmd, args, options) resolves with the command's JSON answer and
// rejects with its error text (a plain string).
export function invoke(cmd, args = {}, options = {}) {
  if (!hasBridge()) return Promise.reject('Masaüstü uygulaması gerekli');
  return window.__OMNIDESK__.invoke(cmd, args, options);
}

// listen(event, handler) calls handler(payload) once per emit and resolves
// with the function that stops listening.
export async function listen(event, handler) {
  if (!hasBridge()) return () => {};
  return window.__OMNIDESK__.listen(event, (message) => handler(message.payload));
}

// The host's read-only settings {apiOrigin, webOrigin, version}, or null.
export function bridgeConfig() {
  return hasBridge() ? window.__OMNIDESK__.config || null : null;
}

// The text of a rejection: native rejections are strings, others errors.
export function errorText(e, fallback = '') {
  if (typeof e === 'string') return e || fallback;
  return (e && e.message) || fallback;
}
