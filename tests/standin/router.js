'use strict';
// Routing, request recording, scripted faults and the hubs of the stand-in
// platform. A route file registers its paths with route() or streamRoute(), its
// hub methods with hub(name).on(target, handler) and its state with onReset().
const crypto = require('crypto');
const { send, sendBytes, allowCors } = require('./lib/http');
const { Hub } = require('./lib/hub');
const blobs = require('./lib/blobs');

// Orders routes so that at the first segment where two differ a literal wins
// over a parameter, and a parameter over the '*' rest.
const rank = (part) => (part === '*' ? 2 : part.startsWith(':') ? 1 : 0);
function specificity(a, b) {
  for (let i = 0; i < Math.max(a.parts.length, b.parts.length); i++) {
    const d = rank(a.parts[i] || '*') - rank(b.parts[i] || '*');
    if (d) return d;
  }
  return 0;
}

class Router {
  constructor(options = {}) {
    this.options = options;
    this.routes = [];
    this.streamRoutes = [];
    this.resetHooks = [];
    this.hubs = new Map();
    this.state = {};
    this.requests = [];
    this.faults = [];
    this.hubCalls = [];
    // The notification hub is reached without negotiation, the watch-party hub after it.
    this.hubs.set('notifications', new Hub(this, 'notifications', { negotiate: false }));
    this.hubs.set('watchparty', new Hub(this, 'watchparty', { negotiate: true }));
    this.addTestControls();
  }

  // route(method, pattern, handler(ctx)): pattern segments starting with ':' are
  // parameters (ctx.params), a last '*' takes the rest (ctx.params.rest).
  route(method, pattern, handler) {
    add(this.routes, method, pattern, handler);
  }

  // streamRoute(method, pattern, handler): the handler reads ctx.req itself (no
  // buffered body), for large uploads; the request is recorded without its body
  // (ctx.record, where the handler may note its size and hash).
  streamRoute(method, pattern, handler) {
    add(this.streamRoutes, method, pattern, handler);
  }

  // hub(name): the hub at /hubs/<name> ("notifications" or "watchparty").
  hub(name) {
    const h = this.hubs.get(name);
    if (!h) throw new Error(`no hub ${name}`);
    return h;
  }

  // onReset(fn(state, options)): called on start and on /__test/reset.
  onReset(fn) {
    this.resetHooks.push(fn);
  }

  reset() {
    this.state = {};
    this.requests = [];
    this.faults = [];
    this.hubCalls = [];
    for (const h of this.hubs.values()) h.closeAll();
    for (const fn of this.resetHooks) fn(this.state, this.options);
  }

  match(method, pathname, routes = this.routes) {
    const segs = pathname.split('/').filter(Boolean);
    for (const r of routes) {
      if (r.method !== method && r.method !== '*') continue;
      if (r.parts.length !== segs.length && r.parts[r.parts.length - 1] !== '*') continue;
      const params = {};
      let ok = true;
      for (let i = 0; i < r.parts.length; i++) {
        const p = r.parts[i];
        if (p === '*') {
          params.rest = segs.slice(i).map(decodeURIComponent).join('/');
          break;
        }
        if (i >= segs.length) { ok = false; break; }
        if (p.startsWith(':')) params[p.slice(1)] = decodeURIComponent(segs[i]);
        else if (p !== segs[i]) { ok = false; break; }
      }
      if (ok) return { route: r, params };
    }
    return null;
  }

  async handle(req, res) {
    req.router = this;
    const url = new URL(req.url, 'http://stand-in');
    if (allowCors(req, res)) return;
    const sm = this.match(req.method, url.pathname, this.streamRoutes);
    if (sm) {
      const record = { method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers };
      this.requests.push(record);
      const ctx = { req, res, url, params: sm.params, state: this.state, router: this, record };
      try {
        return await sm.route.handler(ctx);
      } catch (e) {
        if (!res.headersSent) return send(res, 500, { error: String(e && e.message) });
        return req.socket.destroy();
      }
    }
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks);
    const isControl = url.pathname.startsWith('/__test/');
    if (!isControl) {
      this.requests.push({
        method: req.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        headers: req.headers,
        ...bodyRecord(body),
      });
      if (await this.faultAnswered(req, res, url)) return;
    }
    const m = this.match(req.method, url.pathname);
    if (!m) return send(res, 404, { error: 'not found' });
    const run = async (out) => {
      const ctx = { req, res: out, url, body, params: m.params, state: this.state, router: this };
      ctx.json = () => (body.length ? JSON.parse(body.toString('utf8')) : null);
      try {
        await m.route.handler(ctx);
      } catch (e) {
        if (!out.headersSent) send(out, 500, { error: String(e && e.message) });
      }
    };
    // A duplicated request is handled twice; the first answer goes nowhere.
    if (req.duplicated) await run(discardedAnswer());
    await run(res);
  }

  upgrade(req, socket, head) {
    req.router = this;
    const m = /^\/hubs\/([^/?]+)\/?(?:\?|$)/.exec(req.url);
    const hub = m && this.hubs.get(m[1]);
    if (hub) hub.upgrade(req, socket, head);
    else socket.destroy();
  }

  takeFault(method, url, headers = {}) {
    const query = (f) => Object.entries(f.query || {}).every(([k, v]) => url.searchParams.get(k) === String(v));
    const i = this.faults.findIndex(
      (f) => (!f.method || f.method === method) && url.pathname.startsWith(f.path || '/') && query(f) &&
        (!f.auth || f.auth === headers.authorization),
    );
    if (i < 0) return null;
    const f = this.faults[i];
    if (f.skip > 0) {
      f.skip--;
      return null;
    }
    if (!f.times || --f.times <= 0) this.faults.splice(i, 1);
    return f;
  }

  // Takes the next fault that matches and applies it; true when it answered (or dropped)
  // the request. A plain delay, or a body to be cut or stalled part way, leaves the
  // answer to the route.
  async faultAnswered(req, res, url) {
    const f = this.takeFault(req.method, url, req.headers);
    if (!f) return false;
    if (f.duplicate) req.duplicated = true;
    const scripted = f.drop || f.status !== undefined || f.body !== undefined || f.headers !== undefined;
    const plain = f.cutAfterBytes === undefined && f.stallAfterBytes === undefined && !f.delayMs && !f.duplicate;
    if (scripted || plain) {
      await this.applyFault(f, req, res);
      return true;
    }
    if (f.delayMs) await new Promise((r) => setTimeout(r, f.delayMs));
    if (f.cutAfterBytes !== undefined) breakBody(res, f.cutAfterBytes, () => req.socket.destroy());
    else if (f.stallAfterBytes !== undefined)
      breakBody(res, f.stallAfterBytes, () => setTimeout(() => req.socket.destroy(), f.stallMs || 600000));
    return false;
  }

  async applyFault(f, req, res) {
    if (f.delayMs) await new Promise((r) => setTimeout(r, f.delayMs));
    if (f.drop) return req.socket.destroy();
    send(res, f.status || 500, f.body !== undefined ? f.body : { error: 'fault' }, f.headers || {});
  }

  addTestControls() {
    this.route('GET', '/__test/health', ({ res }) => send(res, 200, { ok: true }));
    this.route('POST', '/__test/reset', ({ res }) => {
      this.reset();
      send(res, 200, { ok: true });
    });
    this.route('GET', '/__test/requests', ({ res }) => send(res, 200, this.requests));
    // A fault: {method?, path, query? ({name: value} all present in the query),
    // status?, headers?, body?, delayMs?, drop?, times?, skip? (matches let
    // through first), auth? (only requests with this Authorization header),
    // duplicate? (a buffered request is handled twice, as if the network sent it
    // again; the first answer is dropped)}.
    // delayMs alone delays the real answer; cutAfterBytes closes the connection
    // after that many bytes of the real body, stallAfterBytes stops sending there
    // and closes after stallMs (600000 unless given).
    this.route('POST', '/__test/fault', (ctx) => {
      this.faults.push(ctx.json());
      send(ctx.res, 200, { ok: true });
    });
    // {auth}: how many faults of that Authorization header wait for their request;
    // a fault leaves the list when its request arrives (before any delay it adds).
    this.route('POST', '/__test/fault/pending', (ctx) => {
      const { auth } = ctx.json();
      send(ctx.res, 200, { pending: this.faults.filter((f) => f.auth === auth).length });
    });
    // {auth}: forgets the faults of that Authorization header that wait.
    this.route('POST', '/__test/fault/clear', (ctx) => {
      const { auth } = ctx.json();
      const before = this.faults.length;
      this.faults = this.faults.filter((f) => f.auth !== auth);
      send(ctx.res, 200, { cleared: before - this.faults.length });
    });
    // The whole state, each byte buffer shown by its size: the dump stays
    // small and quick whatever files the state holds.
    const bytesAsSizes = function (key, value) {
      return Buffer.isBuffer(this[key]) ? this[key].length : value;
    };
    this.route('GET', '/__test/state', ({ res }) =>
      send(res, 200, JSON.stringify(this.state, bytesAsSizes), { 'content-type': 'application/json' }),
    );
    // What the process holds: its resident memory and the bytes it keeps on disk.
    this.route('GET', '/__test/memory', ({ res }) => {
      const m = process.memoryUsage();
      send(res, 200, { rss: m.rss, heapUsed: m.heapUsed, external: m.external, storedBytes: blobs.used() });
    });
    this.addHubControls();
    // Echoes what arrived, for the HTTP client's own tests.
    this.route('*', '/__test/echo', ({ req, res, body }) =>
      send(res, 200, { method: req.method, headers: req.headers, size: body.length, body: body.toString('utf8') }),
    );
    // Redirects to ?to= with ?status= (302 by default).
    this.route('*', '/__test/redirect', ({ res, url }) => {
      res.writeHead(Number(url.searchParams.get('status') || 302), { location: url.searchParams.get('to') });
      res.end();
    });
    // Streams ?n= bytes of 'x'.
    this.route('GET', '/__test/bytes', ({ res, url }) => sendBytes(res, Number(url.searchParams.get('n') || 0), 'x'));
  }

  // The hub controls address connections as {user: id} (that user's), {connection:
  // id} (one, e.g. a guest's) or {all: true}, on {hub} ("notifications" unless given).
  addHubControls() {
    const hubOf = (b, res) => {
      const h = this.hubs.get(b.hub || 'notifications');
      if (!h) send(res, 404, { error: `no hub ${b.hub}` });
      return h;
    };
    // {..., target, arguments}: sends an invocation; answers {sent: count}.
    this.route('POST', '/__test/hub/push', (ctx) => {
      const b = ctx.json();
      const h = hubOf(b, ctx.res);
      if (h) send(ctx.res, 200, { sent: h.push(b, b.target, b.arguments || []) });
    });
    // {..., error?, allowReconnect?}: ends connections with a close record.
    this.route('POST', '/__test/hub/close', (ctx) => {
      const b = ctx.json();
      const h = hubOf(b, ctx.res);
      if (h) send(ctx.res, 200, { closed: h.close(b, b) });
    });
    // The open connections [{hub, connection, user}], ?hub= for one hub.
    this.route('GET', '/__test/hub/connections', ({ res, url }) => {
      const only = url.searchParams.get('hub');
      const list = [];
      for (const h of this.hubs.values()) {
        if (only && h.name !== only) continue;
        for (const c of h.connections.values()) list.push({ hub: h.name, connection: c.id, user: c.user ? c.user.id : null });
      }
      send(res, 200, list);
    });
    // What clients invoked, in order: [{hub, connection, user, target, arguments, at}].
    this.route('GET', '/__test/hub/invocations', ({ res }) => send(res, 200, this.hubCalls));
  }
}

// A recorded request keeps a small body as text, a large one by its size and SHA-256.
const BODY_KEPT = 1 << 20;
function bodyRecord(body) {
  if (body.length <= BODY_KEPT) return { body: body.toString('utf8'), size: body.length };
  return { body: null, size: body.length, sha256: crypto.createHash('sha256').update(body).digest('hex') };
}

// Lets `limit` bytes of the response body through, then calls `broken` once
// they are sent and swallows the rest.
// An answer that is written nowhere, for the first run of a duplicated request.
function discardedAnswer() {
  return {
    headersSent: false,
    statusCode: 200,
    setHeader() {},
    getHeader() {},
    removeHeader() {},
    writeHead(status) {
      this.statusCode = status;
      this.headersSent = true;
      return this;
    },
    write(chunk, enc, cb) {
      const callback = typeof enc === 'function' ? enc : cb;
      if (callback) process.nextTick(callback);
      return true;
    },
    end() {
      this.headersSent = true;
      return this;
    },
    on() {
      return this;
    },
    once() {
      return this;
    },
  };
}

function breakBody(res, limit, broken) {
  let left = limit;
  let done = false;
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  const pass = (chunk, enc) => {
    if (done) return true;
    const buf = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, typeof enc === 'string' ? enc : 'utf8');
    if (buf.length < left) {
      left -= buf.length;
      return write(buf);
    }
    done = true;
    write(buf.subarray(0, left), () => broken());
    return true;
  };
  res.write = (chunk, enc, cb) => {
    const ok = pass(chunk, enc);
    const callback = typeof enc === 'function' ? enc : cb;
    if (callback) process.nextTick(callback);
    return ok;
  };
  res.end = (chunk, enc) => {
    if (chunk !== undefined && chunk !== null && typeof chunk !== 'function') pass(chunk, enc);
    return done ? res : end();
  };
}

function add(list, method, pattern, handler) {
  list.push({ method, parts: pattern.split('/').filter(Boolean), handler });
  list.sort(specificity); // stable: equal patterns keep their order
}

module.exports = { Router };
