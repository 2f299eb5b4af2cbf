#include "core/json.h"
#include "host/bridge.h"

namespace host {
namespace {

// {CONFIG} and {ORIGIN} are replaced with JSON texts.
constexpr const char* kBridge = R"JS((() => {
  const ORIGIN = {ORIGIN};
  if (window.top !== window || location.origin !== ORIGIN) return;
  const listeners = new Map();
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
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
      body = JSON.stringify(args === undefined || args === null ? {} : args);
    }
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
    return JSON.parse(await res.text());
  }
  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = (e) => handler(e);
    listeners.get(event).add(entry);
    return Promise.resolve(() => { const set = listeners.get(event); if (set) set.delete(entry); });
  }
  function deliver(batch) {
    for (const [event, payload] of batch) {
      const set = listeners.get(event);
      if (!set) continue;
      for (const h of [...set]) {
        try { h({ event, payload }); } catch (e) { console.error(e); }
      }
    }
  }
  Object.defineProperty(window, '__OMNIDESK__', {
    value: Object.freeze({ invoke, listen, config: Object.freeze({CONFIG}), __deliver: deliver }),
    writable: false, configurable: false, enumerable: false });
})();)JS";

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
  replace(s, "{CONFIG}", core::dump(config));
  replace(s, "{ORIGIN}", core::dump(core::Json(ctx.app_origin)));
  return s;
}

std::string content_security_policy(const AppContext& ctx) {
  const std::string self = "'self' " + ctx.app_origin;
  const std::string& api = ctx.api_origin;
  return "default-src " + self + "; script-src " + self + "; style-src " + self +
         " 'unsafe-inline'; connect-src " + self + " " + api + " " + ws_origin(api) + "; img-src " +
         self + " " + api + " blob: data:; media-src " + self + " " + api +
         " blob: data:; font-src " + self + " data:; frame-src " + self +
         " blob:; object-src 'none'; base-uri 'self'; form-action 'self'";
}

}  // namespace host
