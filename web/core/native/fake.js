// A stand-in for the host's window.__OMNIDESK__ with the same interface, for
// tests that pretend to run inside the desktop program. It records every
// call, answers scripted values and emits events on demand.
//
//   const fake = installFakeNative({ commands: { app_platform: 'linux-x86_64' } });
//   fake.on('sync_config', () => ({ deviceId: 3, name: 'Ofis' }));
//   fake.on('clip_write_text', () => { throw 'pano yok'; });   // rejects with the text
//   fake.emit('upload://progress', { id, sent, total });
//
// Built in: the store service (in-memory files, fake.stores) and the HTTP
// service, answered by options.http(request) → {status, statusText, headers,
// body (text or bytes), chunks (list of byte arrays)} or, by default, by the
// page's own fetch(). Dialogs answer like a user who closes them: open and
// save null, message null ("ok") or false ("ok-cancel", "yes-no"); script a
// choice with fake.on('plugin:dialog|open', '/home/u/a.zip').

const encoder = new TextEncoder();

export function installFakeNative(options = {}) {
  const calls = [];
  const handlers = new Map(Object.entries(options.commands || {}));
  const listeners = new Map();
  const stores = new Map();
  const openStores = [];
  const requests = new Map();
  let nextRid = 1;

  const builtin = {
    'plugin:store|load': ({ path }) => {
      if (!stores.has(path)) stores.set(path, new Map());
      openStores.push(path);
      return openStores.length - 1;
    },
    'plugin:store|get': ({ rid, key }) => {
      const file = stores.get(openStores[rid]);
      return file.has(key) ? structuredClone(file.get(key)) : null;
    },
    'plugin:store|set': ({ rid, key, value }) => {
      stores.get(openStores[rid]).set(key, structuredClone(value));
      return null;
    },
    'plugin:store|delete': ({ rid, key }) => stores.get(openStores[rid]).delete(key),
    'plugin:store|save': () => null,
    'plugin:dialog|open': () => null,
    'plugin:dialog|save': () => null,
    'plugin:dialog|message': ({ kind = 'info', buttons = 'ok' }) => {
      if (!['info', 'warning', 'error'].includes(kind)) throw `invalid args: unknown kind \`${kind}\`, expected info, warning or error`;
      if (!['ok', 'ok-cancel', 'yes-no'].includes(buttons)) throw `invalid args: unknown buttons \`${buttons}\`, expected ok, ok-cancel or yes-no`;
      return buttons === 'ok' ? null : false;
    },
    'plugin:http|fetch': (req) => {
      const rid = nextRid++;
      requests.set(rid, { req: decodeRequest(req), cancelled: false });
      return rid;
    },
    'plugin:http|fetch_send': async ({ rid }) => {
      const r = requests.get(rid);
      const answer = await (options.http || viaFetch)(r.req);
      if (r.cancelled) throw 'Request cancelled';
      r.chunks = answerChunks(answer);
      return {
        status: answer.status ?? 200,
        statusText: answer.statusText || '',
        url: r.req.url,
        headers: Object.entries(answer.headers || {}),
      };
    },
    'plugin:http|fetch_read_body': ({ rid }) => {
      const r = requests.get(rid);
      if (r.cancelled) throw 'Request cancelled';
      const next = r.chunks.shift();
      return next ? next.slice().buffer : new ArrayBuffer(0);
    },
    'plugin:http|fetch_cancel': ({ rid }) => {
      const r = requests.get(rid);
      if (r) r.cancelled = true;
      return null;
    },
    'plugin:http|fetch_cancel_body': ({ rid }) => {
      requests.delete(rid);
      return null;
    },
  };

  const bridge = {
    invoke(cmd, args = {}, opts = {}) {
      calls.push({ cmd, args, options: opts });
      const h = handlers.has(cmd) ? handlers.get(cmd) : builtin[cmd];
      if (h === undefined) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(typeof h === 'function' ? h(args, opts) : h);
      } catch (e) {
        return Promise.reject(e instanceof Error ? e.message : e);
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
  window.__OMNIDESK__ = bridge;

  return {
    calls,
    stores,
    // on(cmd, value | fn(args, options)): the answer of a command.
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return this;
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) || [])]) h({ event, payload });
    },
    listenerCount: (event) => (listeners.get(event) || new Set()).size,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    uninstall() {
      if (window.__OMNIDESK__ === bridge) delete window.__OMNIDESK__;
    },
  };
}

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

async function viaFetch(req) {
  const res = await fetch(req.url, { method: req.method, headers: req.headers, body: req.body });
  return {
    status: res.status,
    statusText: res.statusText,
    headers: Object.fromEntries(res.headers),
    body: new Uint8Array(await res.arrayBuffer()),
  };
}
