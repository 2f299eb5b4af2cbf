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

// JSON.parse for native answers and events: an integer beyond ±(2^53−1)
// becomes a BigInt with its exact digits instead of a rounded number. Only a
// text with a run of 16 digits can hold one; the rest parses as usual.
export function parseJson(text) {
  if (!/\d{16}/.test(text)) return JSON.parse(text);
  return hasSourceText ? JSON.parse(text, bigFromSource) : parseMarked(text);
}

const INTEGER = /^-?\d+$/;
const isBig = (token) => INTEGER.test(token) && !Number.isSafeInteger(Number(token));
const hasSourceText = JSON.parse('0', (key, value, context) => context?.source === '0');

function bigFromSource(key, value, context) {
  return typeof value === 'number' && isBig(context.source) ? BigInt(context.source) : value;
}

// Engines without the reviver's source text: big integer tokens outside
// strings are replaced by marked strings, which the reviver turns back.
const TOKEN = /"[^"\\]*(?:\\.[^"\\]*)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
function parseMarked(text) {
  const tag = `bigint-${Math.random().toString(36).slice(2)}:`;
  const big = [];
  const marked = text.replace(TOKEN, (token) => {
    if (token[0] === '"' || !isBig(token)) return token;
    big.push(BigInt(token));
    return `"${tag}${big.length - 1}"`;
  });
  if (!big.length) return JSON.parse(text);
  return JSON.parse(marked, (key, v) => (typeof v === 'string' && v.startsWith(tag) ? big[v.slice(tag.length)] : v));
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
