// A stand-in for the host's window.__OMNIDESK__ with the same interface, for
// tests that pretend to run inside the desktop program. It checks every call
// against the contract (commands.json: an unknown command, a missing,
// misspelt or mistyped key is refused with the host's text), records it,
// answers scripted values and emits events on demand. Arguments, answers and
// events pass through JSON text as they do over the real bridge, so an
// integer beyond ±(2^53−1) arrives as a BigInt.
//
//   const fake = installFakeNative({ commands: { app_platform: 'linux-x86_64' } });
//   fake.on('sync_config', () => ({ deviceId: 3, name: 'Ofis' }));
//   fake.on('clip_write_text', () => { throw 'pano yok'; });   // rejects with the text
//   fake.emit('upload://progress', { id, sent, total });
//
// The same handle is window.__FAKE__, for browser tests (page.evaluate).
// Built in: the store service (fake.stores), the file system, path and
// opener services (fake.fs, fake.opened; see fakeFiles.js), the window
// service (fake.window) and the HTTP service, answered by options.http(request)
// → {status, statusText, headers, body (text or bytes), chunks (list of byte
// arrays), error (the body breaks off with this text after the chunks)} or,
// by default, by the page's own fetch(), its body read as the page reads it
// (a pause or a cut shows as in the host). Dialogs answer like a user who
// closes them: open and save null, message null ("ok") or false
// ("ok-cancel", "yes-no"); script a choice with fake.on('plugin:dialog|open',
// '/home/omni/a.zip'). No file counts as chosen in the window
// (upload_open_chosen answers false). Any other command without a scripted
// answer rejects.
import { jsonText } from '../jsonText.js';
import { parseJson } from './bridge.js';
import { isBytes, knows, refusal } from './fakeContract.js';
import { fakeFiles } from './fakeFiles.js';

const encoder = new TextEncoder();

// A value as the other side of the bridge reads it.
const overWire = (v) => (isBytes(v) ? v : parseJson(jsonText(v) ?? 'null'));

export function installFakeNative(options = {}) {
  const calls = [];
  const handlers = new Map();
  const listeners = new Map();
  const stores = new Map();
  const storeRids = [null]; // rid → store file name; rids start at 1
  const requests = new Map();
  const files = fakeFiles();
  const windowState = { visible: true, focused: true, minimized: false, maximized: false, fullscreen: false };
  let nextRid = 1;

  const store = (rid) => {
    if (!(rid > 0 && storeRids[rid])) throw 'store is not loaded';
    return stores.get(storeRids[rid]);
  };
  const storeOps = {
    'plugin:store|load': ({ path }) => {
      if (!stores.has(path)) stores.set(path, new Map());
      if (!storeRids.includes(path)) storeRids.push(path);
      return storeRids.indexOf(path);
    },
    'plugin:store|get_store': ({ path }) => (storeRids.includes(path) ? storeRids.indexOf(path) : null),
    'plugin:store|get': ({ rid, key }) => (store(rid).has(key) ? store(rid).get(key) : null),
    'plugin:store|set': ({ rid, key, value = null }) => (store(rid).set(key, value), null),
    'plugin:store|has': ({ rid, key }) => store(rid).has(key),
    'plugin:store|delete': ({ rid, key }) => store(rid).delete(key),
    'plugin:store|clear': ({ rid }) => (store(rid).clear(), null),
    'plugin:store|reset': ({ rid }) => (store(rid).clear(), null),
    'plugin:store|keys': ({ rid }) => [...store(rid).keys()],
    'plugin:store|values': ({ rid }) => [...store(rid).values()],
    'plugin:store|entries': ({ rid }) => [...store(rid).entries()],
    'plugin:store|length': ({ rid }) => store(rid).size,
    'plugin:store|reload': ({ rid }) => (store(rid), null),
    'plugin:store|save': ({ rid }) => (store(rid), null),
  };

  const win = (answer) => ({ label }) => {
    if (label !== 'main') throw 'window not found';
    return answer();
  };
  const setWindow = (change) => win(() => (Object.assign(windowState, change()), null));
  const windowOps = {
    'plugin:window|is_visible': win(() => windowState.visible),
    'plugin:window|is_focused': win(() => windowState.focused),
    'plugin:window|is_minimized': win(() => windowState.minimized),
    'plugin:window|is_maximized': win(() => windowState.maximized),
    'plugin:window|is_fullscreen': win(() => windowState.fullscreen),
    'plugin:window|title': win(() => 'Mirola Omnidesk'),
    'plugin:window|theme': win(() => 'dark'),
    'plugin:window|scale_factor': win(() => 1),
    'plugin:window|get_all_windows': win(() => ['main']),
    'plugin:window|inner_size': win(() => ({ width: 1280, height: 800 })),
    'plugin:window|outer_size': win(() => ({ width: 1280, height: 800 })),
    'plugin:window|inner_position': win(() => ({ x: 0, y: 0 })),
    'plugin:window|outer_position': win(() => ({ x: 0, y: 0 })),
    'plugin:window|show': setWindow(() => ({ visible: true })),
    'plugin:window|hide': setWindow(() => ({ visible: false, focused: false })),
    'plugin:window|set_focus': setWindow(() => ({ visible: true, focused: true, minimized: false })),
    'plugin:window|unminimize': setWindow(() => ({ minimized: false })),
    'plugin:window|internal_toggle_maximize': setWindow(() => ({ maximized: !windowState.maximized })),
    'plugin:window|set_fullscreen': ({ label, value }) => setWindow(() => ({ fullscreen: value }))({ label }),
  };
  for (const op of ['is_decorated', 'is_resizable', 'is_maximizable', 'is_minimizable', 'is_closable', 'is_enabled'])
    windowOps[`plugin:window|${op}`] = win(() => true);
  windowOps['plugin:window|is_always_on_top'] = win(() => false);

  const request = (rid) => {
    const r = requests.get(rid);
    if (!r) throw 'unknown fetch';
    if (r.cancelled) throw 'fetch cancelled';
    return r;
  };
  // fetch_read_body with a file handle: every chunk goes through fs|write
  // (a scripted one included); the answer is the count, 0 at the end.
  const readInto = async (rid, file) => {
    const write = handlers.get('plugin:fs|write') || builtin['plugin:fs|write'];
    const chunk = new Uint8Array(await httpOps['plugin:http|fetch_read_body']({ rid }));
    if (!chunk.length) return 0;
    try {
      await write(chunk.buffer, { headers: { 'x-fs-rid': String(file) } });
    } catch (e) {
      requests.delete(rid);
      throw `Diske yazılamadı: ${errorOf(e)}`;
    }
    return chunk.length;
  };
  const httpOps = {
    'plugin:http|fetch': (req) => {
      const rid = nextRid++;
      requests.set(rid, { req: decodeRequest(req), cancelled: false });
      return rid;
    },
    'plugin:http|fetch_send': async ({ rid }) => {
      const r = request(rid);
      r.abort = new AbortController();
      const answer = await (options.http || viaFetch)(r.req, r.abort.signal);
      request(rid);
      r.chunks = answerChunks(answer);
      r.error = answer.error;
      r.reader = answer.reader;
      return {
        status: answer.status ?? 200,
        statusText: answer.statusText || '',
        url: r.req.url,
        headers: Object.entries(answer.headers || {}),
      };
    },
    'plugin:http|fetch_read_body': async ({ rid, file }) => {
      if (file !== undefined) return readInto(rid, file);
      const r = request(rid);
      if (r.reader) {
        const { done, value } = await r.reader.read().catch((e) => Promise.reject(String((e && e.message) || e)));
        return done ? new ArrayBuffer(0) : new Uint8Array(value).buffer;
      }
      const next = r.chunks.shift();
      if (!next && r.error) throw r.error;
      return next ? next.slice().buffer : new ArrayBuffer(0);
    },
    'plugin:http|fetch_cancel': ({ rid }) => {
      const r = requests.get(rid);
      if (r) {
        r.cancelled = true;
        if (r.abort) r.abort.abort();
      }
      return null;
    },
    'plugin:http|fetch_cancel_body': ({ rid }) => {
      const r = requests.get(rid);
      if (r && r.reader) r.reader.cancel().catch(() => {});
      requests.delete(rid);
      return null;
    },
  };

  const builtin = {
    ...storeOps,
    ...windowOps,
    ...httpOps,
    ...files.ops,
    'plugin:dialog|open': () => null,
    'plugin:dialog|save': () => null,
    upload_open_chosen: () => false,
    upload_take_dropped: () => [],
    'plugin:dialog|message': ({ kind = 'info', buttons = 'ok' }) => {
      if (!['info', 'warning', 'error'].includes(kind)) throw `invalid args: unknown kind \`${kind}\`, expected info, warning or error`;
      if (!['ok', 'ok-cancel', 'yes-no'].includes(buttons)) throw `invalid args: unknown buttons \`${buttons}\`, expected ok, ok-cancel or yes-no`;
      return buttons === 'ok' ? null : false;
    },
  };

  const bridge = {
    invoke(cmd, args = {}, opts = {}) {
      if (args instanceof Blob) return args.arrayBuffer().then((bytes) => bridge.invoke(cmd, bytes, opts));
      const sent = overWire(args ?? {});
      calls.push({ cmd, args: sent, options: opts });
      const refused = refusal(cmd, sent);
      if (refused) return Promise.reject(refused);
      const h = handlers.has(cmd) ? handlers.get(cmd) : builtin[cmd];
      if (h === undefined) return Promise.reject(`fake: no answer for ${cmd}`);
      try {
        return Promise.resolve(typeof h === 'function' ? h(sent, opts) : h).then(overWire, (e) => Promise.reject(errorOf(e)));
      } catch (e) {
        return Promise.reject(errorOf(e));
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
    config: Object.freeze({
      apiOrigin: 'https://api.mirola.app',
      webOrigin: 'https://mirola.app',
      version: '0.1.2',
      ...options.config,
    }),
  };

  const fake = {
    calls,
    stores,
    fs: files.fs,
    opened: files.opened,
    window: windowState,
    // on(cmd, value | fn(args, options)): the answer of a command or page service.
    on(cmd, handler) {
      if (!knows(cmd)) throw new Error(`fake: ${cmd} is neither a native command nor a page service`);
      handlers.set(cmd, handler);
      return fake;
    },
    // off(cmd): back to the built-in answer (or none).
    off(cmd) {
      handlers.delete(cmd);
      return fake;
    },
    emit(event, payload) {
      const sent = overWire(payload);
      for (const h of [...(listeners.get(event) || [])]) h({ event, payload: sent });
    },
    listenerCount: (event) => (listeners.get(event) || new Set()).size,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    uninstall() {
      if (window.__OMNIDESK__ === bridge) delete window.__OMNIDESK__;
      if (window.__FAKE__ === fake) delete window.__FAKE__;
    },
  };
  for (const [cmd, answer] of Object.entries(options.commands || {})) fake.on(cmd, answer);
  window.__OMNIDESK__ = bridge;
  window.__FAKE__ = fake;
  return fake;
}

const errorOf = (e) => (e instanceof Error ? e.message : e);

function decodeRequest(req) {
  let body = req.body ?? null;
  if (req.bodyBase64 != null) body = Uint8Array.from(atob(req.bodyBase64), (c) => c.charCodeAt(0));
  return { method: req.method, url: req.url, headers: Object.fromEntries(req.headers.map(([k, v]) => [k.toLowerCase(), v])), body };
}

function answerChunks(answer) {
  if (answer.chunks) return answer.chunks.map((c) => new Uint8Array(c));
  if (answer.body == null || answer.body === '') return [];
  return [typeof answer.body === 'string' ? encoder.encode(answer.body) : new Uint8Array(answer.body)];
}

async function viaFetch(req, signal) {
  const res = await fetch(req.url, { method: req.method, headers: req.headers, body: req.body, signal });
  return {
    status: res.status,
    statusText: res.statusText,
    headers: Object.fromEntries(res.headers),
    reader: res.body ? res.body.getReader() : null,
  };
}
