'use strict';
// The platform's real-time hubs: the SignalR JSON hub protocol over WebSockets.
// A client connects to /hubs/<name> (after POST /hubs/<name>/negotiate when the
// hub offers negotiation) with its token as ?access_token=, sends the handshake
// {"protocol":"json","version":1} followed by 0x1E, and then exchanges records,
// each ended by 0x1E: invocations {type 1, invocationId?, target, arguments},
// completions {type 3}, pings {type 6} and close {type 7}.
const crypto = require('crypto');
const { WebSocketServer } = require('ws');
const { send } = require('./http');
const { tokenOf, userOf } = require('./session');

const RS = '\x1e';
const PING_MS = 15000;
const T = { invocation: 1, completion: 3, ping: 6, close: 7 };

class Hub {
  // name: the path segment after /hubs/; negotiate: whether clients negotiate first.
  constructor(router, name, { negotiate }) {
    this.router = router;
    this.name = name;
    this.handlers = new Map();
    this.faults = new Map(); // target -> error text every invocation gets
    this.connections = new Map(); // id -> Connection
    this.negotiated = new Map(); // connection token -> connection id
    this.wss = new WebSocketServer({ noServer: true });
    this.heldUntil = 0;
    if (negotiate) router.route('POST', `/hubs/${name}/negotiate`, (ctx) => this.negotiate(ctx));
  }

  // on(target, handler(call)): answers the clients' invocations of `target`. The
  // handler gets {hub, connection, user, arguments, state} and returns the
  // result (or a promise of it); what it throws goes back as the error.
  on(target, handler) {
    this.handlers.set(target, handler);
    return this;
  }

  // hold(ms): refuses new connections (503) for that long.
  hold(ms) {
    this.heldUntil = Date.now() + ms;
  }

  negotiate(ctx) {
    if (Date.now() < this.heldUntil) return send(ctx.res, 503, { error: 'Service Unavailable' });
    if (tokenOf(ctx.req) && !userOf(ctx.req)) return send(ctx.res, 401, { error: 'Unauthorized' });
    const connectionId = crypto.randomBytes(8).toString('hex');
    const connectionToken = crypto.randomBytes(16).toString('hex');
    this.negotiated.set(connectionToken, connectionId);
    send(ctx.res, 200, {
      negotiateVersion: 1,
      connectionId,
      connectionToken,
      availableTransports: [{ transport: 'WebSockets', transferFormats: ['Text', 'Binary'] }],
    });
  }

  // Takes over an upgrade request for this hub; refuses unknown tokens with 401.
  upgrade(req, socket, head) {
    const url = new URL(req.url, 'http://stand-in');
    const refuse = (status, text) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\ncontent-length: 0\r\nconnection: close\r\n\r\n`);
    };
    if (Date.now() < this.heldUntil) return refuse(503, 'Service Unavailable');
    const user = userOf(req);
    if (tokenOf(req) && !user) return refuse(401, 'Unauthorized');
    let id = crypto.randomBytes(8).toString('hex');
    if (url.searchParams.has('id')) {
      id = this.negotiated.get(url.searchParams.get('id'));
      if (!id) return refuse(404, 'Not Found');
      this.negotiated.delete(url.searchParams.get('id'));
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.attach(new Connection(this, id, user, ws)));
  }

  attach(conn) {
    this.connections.set(conn.id, conn);
    conn.ws.on('close', () => {
      clearInterval(conn.pinger);
      this.connections.delete(conn.id);
    });
  }

  async invoked(conn, msg) {
    this.router.hubCalls.push({ hub: this.name, connection: conn.id, user: conn.user ? conn.user.id : null,
      target: msg.target, arguments: msg.arguments || [], at: new Date().toISOString() });
    const handler = this.handlers.get(msg.target);
    const fault = this.faults.get(msg.target);
    let answer;
    try {
      if (fault !== undefined) throw new Error(fault);
      if (!handler) throw new Error(`Unknown hub method '${msg.target}'`);
      const result = await handler({ hub: this, connection: conn, user: conn.user,
        arguments: msg.arguments || [], state: this.router.state });
      answer = result === undefined ? {} : { result };
    } catch (e) {
      answer = { error: String((e && e.message) || e) };
    }
    if (msg.invocationId !== undefined) conn.write({ type: T.completion, invocationId: msg.invocationId, ...answer });
  }

  // The open connections a push addresses: {connection} one, {user} that
  // user's, {all} every one, {where(connection)} those it accepts.
  select({ connection, user, all, where }) {
    const list = [...this.connections.values()];
    if (all) return list;
    if (where) return list.filter(where);
    if (connection !== undefined) return list.filter((c) => c.id === connection);
    if (user !== undefined) return list.filter((c) => c.user && c.user.id === Number(user));
    return [];
  }

  // Invokes `target` with `args` on every connection `to` addresses; answers how many.
  push(to, target, args = []) {
    const list = this.select(to);
    for (const c of list) c.write({ type: T.invocation, target, arguments: args });
    return list.length;
  }

  // Ends the addressed connections with a close record.
  close(to, { error, allowReconnect } = {}) {
    const list = this.select(to);
    for (const c of list) c.close({ error, allowReconnect });
    return list.length;
  }

  // Makes every invocation of `target` fail with `error`; no error clears it.
  fail(target, error) {
    if (error) this.faults.set(target, String(error));
    else this.faults.delete(target);
  }

  // Cuts the addressed connections without a close record, as a lost network
  // would, so that clients reconnect; answers how many.
  drop(to) {
    const list = this.select(to);
    for (const c of list) c.ws.terminate();
    return list.length;
  }

  // Ends every connection and forgets the faults and the hold (on /__test/reset).
  closeAll() {
    for (const c of this.connections.values()) c.close({});
    this.negotiated.clear();
    this.faults.clear();
    this.heldUntil = 0;
  }
}

class Connection {
  constructor(hub, id, user, ws) {
    Object.assign(this, { hub, id, user, ws, data: {}, shaken: false });
    this.pinger = setInterval(() => this.write({ type: T.ping }), PING_MS);
    this.pinger.unref();
    ws.on('message', (raw) => this.receive(raw.toString('utf8')));
  }

  write(msg) {
    if (this.ws.readyState === this.ws.OPEN) this.ws.send(JSON.stringify(msg) + RS);
  }

  close({ error, allowReconnect }) {
    const msg = { type: T.close };
    if (error) msg.error = error;
    if (allowReconnect) msg.allowReconnect = true;
    this.write(msg);
    this.ws.close(1000);
  }

  receive(text) {
    for (const record of text.split(RS).filter(Boolean)) {
      let msg;
      try {
        msg = JSON.parse(record);
      } catch {
        return this.close({ error: 'Bad record' });
      }
      if (!this.shaken) {
        if (msg.protocol !== 'json' || msg.version !== 1) {
          this.ws.send(JSON.stringify({ error: `The protocol '${msg.protocol} v${msg.version}' is not supported.` }) + RS);
          return this.ws.close(1000);
        }
        this.shaken = true;
        this.ws.send('{}' + RS);
      } else if (msg.type === T.invocation) {
        this.hub.invoked(this, msg);
      } else if (msg.type === T.close) {
        this.ws.close(1000);
      }
    }
  }
}

module.exports = { Hub };
