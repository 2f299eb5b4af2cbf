/*
 * Builds two texts for the app's page from one AppContext: the source of its bridge script and its
 * Content-Security-Policy. The script quits at once unless it runs in the top frame at the app
 * origin. Its invoke posts JSON or raw bytes to the IPC path and returns parsed JSON or an
 * ArrayBuffer, while a failed response is thrown as its text. Events come the other way: __deliver
 * takes a batch of event names with JSON payloads and calls the handlers that listen registered,
 * looping over a copy of each set so that a handler may unsubscribe while it runs.
 */
#include "core/json.h"
#include "host/bridge.h"

namespace host {
namespace {

// {CONFIG} and {ORIGIN} are replaced with JSON texts. Answers and events are
// JSON texts read by parseJson: an integer beyond ±(2^53−1) becomes a BigInt
// with its exact digits, and jsonText writes a BigInt back as bare digits.
// The page keeps the same two functions in web/core/native/bridge.js and
// web/core/jsonText.js; its tests run this script against the same cases.
constexpr const char* kBridge = R"JS((() => {
  const ORIGIN = {ORIGIN};
  if (window.top !== window || location.origin !== ORIGIN) return;
  const listeners = new Map();
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const newTag = () => `bigint-${Math.random().toString(36).slice(2)}:`;
  const INTEGER = /^-?\d+$/;
  const isBig = (token) => INTEGER.test(token) && !Number.isSafeInteger(Number(token));
  const hasSourceText = JSON.parse('0', (key, value, context) => context?.source === '0');
  const TOKEN = /"[^"\\]*(?:\\.[^"\\]*)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
  function parseJson(text) {
    if (!/\d{16}/.test(text)) return JSON.parse(text);
    if (hasSourceText)
      return JSON.parse(text, (key, v, context) =>
        typeof v === 'number' && isBig(context.source) ? BigInt(context.source) : v);
    const tag = newTag();
    const big = [];
    const marked = text.replace(TOKEN, (token) => {
      if (token[0] === '"' || !isBig(token)) return token;
      big.push(BigInt(token));
      return `"${tag}${big.length - 1}"`;
    });
    if (!big.length) return JSON.parse(text);
    return JSON.parse(marked, (key, v) =>
      typeof v === 'string' && v.startsWith(tag) ? big[v.slice(tag.length)] : v);
  }
  function jsonText(value) {
    let tag = '';
    const text = JSON.stringify(value, (key, v) => {
      if (typeof v !== 'bigint') return v;
      tag ||= newTag();
      return tag + v;
    });
    return tag ? text.replace(new RegExp(`"${tag}(-?\\d+)"`, 'g'), '$1') : text;
  }
  async function invoke(cmd, args = {}, options = {}) {
    const headers = {};
    let body;
    if (args instanceof Blob) args = await args.arrayBuffer();
    if (isBytes(args)) {
      new Headers(options.headers || {}).forEach((v, k) => { headers[k] = v; });
      headers['content-type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['content-type'] = 'application/json';
      body = jsonText(args === undefined || args === null ? {} : args);
    }
    headers['x-omnidesk-bridge'] = '1';
    let res;
    try {
      res = await fetch('/__ipc/' + encodeURIComponent(cmd), {
        method: 'POST', headers, body, referrerPolicy: 'same-origin', cache: 'no-store' });
    } catch (e) {
      throw String((e && e.message) || e);
    }
    if (!res.ok) throw await res.text();
    if ((res.headers.get('content-type') || '').startsWith('application/octet-stream'))
      return await res.arrayBuffer();
    return parseJson(await res.text());
  }
  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = (e) => handler(e);
    listeners.get(event).add(entry);
    return Promise.resolve(() => { const set = listeners.get(event); if (set) set.delete(entry); });
  }
  // batch: [[event, payload as JSON text]…], in emit order.
  function deliver(batch) {
    for (const [event, text] of batch) {
      const set = listeners.get(event);
      if (!set) continue;
      const payload = parseJson(text);
      for (const h of [...set]) {
        try { h({ event, payload }); } catch (e) { console.error(e); }
      }
    }
  }
  Object.defineProperty(window, '__OMNIDESK__', {
    value: Object.freeze({ invoke, listen, config: Object.freeze({CONFIG}), __deliver: deliver }),
    writable: false, configurable: false, enumerable: false });
})();)JS";

// Replaces the first occurrence of `key` and no later one; a key that is not found leaves `s`
// unchanged without any error, so a renamed placeholder would go out to the page as it stands.
void replace(std::string& s, const std::string& key, const std::string& value) {
  auto pos = s.find(key);
  if (pos != std::string::npos) s.replace(pos, key.size(), value);
}

std::string ws_origin(const std::string& origin) {
  if (origin.starts_with("https://")) return "wss://" + origin.substr(8);
  if (origin.starts_with("http://")) return "ws://" + origin.substr(7);
  return origin;
}

}  // namespace

std::string bridge_script(const AppContext& ctx) {
  std::string s = kBridge;
  core::Json config = {
      {"apiOrigin", ctx.api_origin}, {"webOrigin", ctx.web_origin}, {"version", ctx.version}};
  // The key includes the braces, because the dumped object brings its own pair. In the script
  // {ORIGIN} stands ahead of {CONFIG}, so the second search meets the real placeholder first,
  // whatever text the config values hold.
  replace(s, "{CONFIG}", core::dump(config));
  // Dumping the origin as JSON adds the quotes and escapes that make it a valid JavaScript string
  // literal.
  replace(s, "{ORIGIN}", core::dump(core::Json(ctx.app_origin)));
  return s;
}

std::string content_security_policy(const AppContext& ctx) {
  const std::string self = "'self' " + ctx.app_origin;
  const std::string& api = ctx.api_origin;
  // The API origin is listed twice in connect-src, once as given for fetches and once with its
  // WebSocket scheme. Inline styles are allowed but inline scripts are not, as script-src has no
  // 'unsafe-inline'. base-uri and form-action do not fall back to default-src, so dropping either
  // would lift that limit altogether.
  return "default-src " + self + "; script-src " + self + "; style-src " + self +
         " 'unsafe-inline'; connect-src " + self + " " + api + " " + ws_origin(api) + "; img-src " +
         self + " " + api + " blob: data:; media-src " + self + " " + api +
         " blob: data:; font-src " + self + " data:; frame-src " + self +
         " blob:; object-src 'none'; base-uri 'self'; form-action 'none'";
}

}  // namespace host
