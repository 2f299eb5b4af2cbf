'use strict';
// Routing, request recording and scripted faults of the stand-in platform.

class Router {
  constructor(options = {}) {
    this.options = options;
    this.routes = [];
    this.upgrades = [];
    this.resetHooks = [];
    this.state = {};
    this.requests = [];
    this.faults = [];
    this.addTestControls();
  }

  // route(method, pattern, handler): pattern segments starting with ':' are parameters.
  route(method, pattern, handler) {
    const parts = pattern.split('/').filter(Boolean);
    this.routes.push({ method, parts, handler });
  }

  // onUpgrade(pathPrefix, handler(req, socket, head)) for WebSocket endpoints.
  onUpgrade(prefix, handler) {
    this.upgrades.push({ prefix, handler });
  }

  // onReset(fn(state, options)): called on start and on /__test/reset.
  onReset(fn) {
    this.resetHooks.push(fn);
  }

  reset() {
    this.state = {};
    this.requests = [];
    this.faults = [];
    for (const fn of this.resetHooks) fn(this.state, this.options);
  }

  match(method, pathname) {
    const segs = pathname.split('/').filter(Boolean);
    for (const r of this.routes) {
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
    const url = new URL(req.url, 'http://stand-in');
    if (allowCors(req, res)) return;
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
        body: body.toString('utf8'),
        size: body.length,
      });
      const fault = this.takeFault(req.method, url.pathname, req.headers);
      if (fault) return this.applyFault(fault, req, res);
    }
    const m = this.match(req.method, url.pathname);
    if (!m) return send(res, 404, { error: 'not found' });
    const ctx = { req, res, url, body, params: m.params, state: this.state, router: this };
    ctx.json = () => (body.length ? JSON.parse(body.toString('utf8')) : null);
    try {
      await m.route.handler(ctx);
    } catch (e) {
      if (!res.headersSent) send(res, 500, { error: String(e && e.message) });
    }
  }

  upgrade(req, socket, head) {
    const u = this.upgrades.find((x) => req.url.startsWith(x.prefix));
    if (u) u.handler(req, socket, head);
    else socket.destroy();
  }

  takeFault(method, pathname, headers = {}) {
    const i = this.faults.findIndex(
      (f) => (!f.method || f.method === method) && pathname.startsWith(f.path || '/') &&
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

  async applyFault(f, req, res) {
    if (f.delayMs) await new Promise((r) => setTimeout(r, f.delayMs));
    if (f.drop) return req.socket.destroy();
    if (f.status) return send(res, f.status, f.body !== undefined ? f.body : { error: 'fault' });
    return send(res, 500, { error: 'fault' });
  }

  addTestControls() {
    this.route('GET', '/__test/health', ({ res }) => send(res, 200, { ok: true }));
    this.route('POST', '/__test/reset', ({ res }) => {
      this.reset();
      send(res, 200, { ok: true });
    });
    this.route('GET', '/__test/requests', ({ res }) => send(res, 200, this.requests));
    // A fault: {method?, path, status?, body?, delayMs?, drop?, times?, skip? (matches let
    // through first), auth? (only requests with this Authorization header)}.
    this.route('POST', '/__test/fault', (ctx) => {
      this.faults.push(ctx.json());
      send(ctx.res, 200, { ok: true });
    });
    this.route('GET', '/__test/state', ({ res }) => send(res, 200, this.state));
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
    this.route('GET', '/__test/bytes', ({ res, url }) => {
      const n = Number(url.searchParams.get('n') || 0);
      res.writeHead(200, { 'content-length': n, 'content-type': 'application/octet-stream' });
      const piece = Buffer.alloc(65536, 'x');
      let left = n;
      const pump = () => {
        while (left > 0) {
          const k = Math.min(left, piece.length);
          left -= k;
          if (!res.write(k === piece.length ? piece : piece.subarray(0, k))) return res.once('drain', pump);
        }
        res.end();
      };
      pump();
    });
  }
}

// CORS for the page in a plain browser: answers preflights itself (true)
// and lets the page read the headers it needs.
function allowCors(req, res) {
  res.setHeader('access-control-allow-origin', req.headers.origin || '*');
  res.setHeader('vary', 'origin');
  res.setHeader('access-control-expose-headers', 'Retry-After, x-auth-reason, Content-Range, Content-Length');
  if (req.method !== 'OPTIONS' || !req.headers['access-control-request-method']) return false;
  res.writeHead(204, {
    'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'access-control-allow-headers':
      'Content-Type, Authorization, X-Device-Name, X-Device-Platform, Range, x-upload-id, X-WP-Token',
    'access-control-max-age': '600',
  });
  res.end();
  return true;
}

// send(res, status, value[, headers]): JSON unless value is a Buffer or string.
function send(res, status, value, headers = {}) {
  let body;
  if (Buffer.isBuffer(value)) body = value;
  else if (typeof value === 'string') body = Buffer.from(value);
  else {
    body = Buffer.from(JSON.stringify(value));
    headers = { 'content-type': 'application/json', ...headers };
  }
  res.writeHead(status, { 'content-length': body.length, ...headers });
  res.end(body);
}

module.exports = { Router, send };
