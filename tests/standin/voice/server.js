'use strict';
// Stand-in of the voice server: UDP instances on 127.0.0.1 that speak the
// voice datagram protocol, created and inspected through an HTTP control API.
//
//   POST   /servers {port?}      -> {port}: a new instance on that UDP port (the
//                                 page always dials 7777), else on a free one
//   DELETE /servers/:port        closes the instance (its port then refuses)
//   GET    /servers/:port/log    every datagram it received, in order
//   POST   /servers/:port/send   {userId?, hex}: a raw datagram to that client (or all)
//   POST   /servers/:port/fault  {roomStateDelayMs}: delays every room state;
//                                 {quietRejoin}: no state for a join of the room
//                                 the client is in; {upperRoomIds}: states spell
//                                 room ids in upper case
//
// The greeting's API key scripts the answer: "silent" never answers,
// "status-N" answers status N, "short" answers an accepting reply of 33
// bytes, "type10-first" answers the first greeting with a room state. The key
// "bad-key" and the secret "bad-secret" are refused (status 1, 2); every
// other greeting is accepted with a token.

const dgram = require('node:dgram');
const http = require('node:http');

const PKT = { HELLO: 1, AUTH: 2, JOIN: 3, LEAVE: 4, AUDIO: 5, MUTE: 8, ROOM: 10, PING: 11, PONG: 12, ERROR: 255 };

function fixedText(buf) {
  return buf.toString('utf8').replace(/\0+$/, '');
}

function padded(text, width) {
  const out = Buffer.alloc(width);
  Buffer.from(text, 'utf8').copy(out, 0, 0, width);
  return out;
}

class Instance {
  constructor() {
    this.socket = dgram.createSocket('udp4');
    this.clients = new Map(); // "ip:port" -> {userId, room, muted:Set, greetings}
    this.rooms = new Map(); // id -> {password, max, members:Set}
    this.log = [];
    this.fault = { roomStateDelayMs: 0, quietRejoin: false, upperRoomIds: false };
    this.tokens = 0;
    this.socket.on('message', (msg, rinfo) => this.onMessage(msg, rinfo));
  }

  start(port = 0) {
    return new Promise((resolve, reject) => {
      this.socket.once('error', reject);
      this.socket.bind(port, '127.0.0.1', () => {
        this.socket.off('error', reject);
        resolve(this.socket.address().port);
      });
    });
  }

  close() {
    this.socket.close();
  }

  send(buf, addr) {
    const [host, port] = addr.split(':');
    this.socket.send(buf, Number(port), host);
  }

  onMessage(msg, rinfo) {
    const addr = `${rinfo.address}:${rinfo.port}`;
    const client = this.clients.get(addr);
    const entry = { from: addr, userId: client ? client.userId : null, type: msg.length ? msg[0] : null, len: msg.length };
    if (msg[0] === PKT.AUDIO && msg.length >= 3) entry.seq = msg.readUInt16BE(1);
    else entry.hex = msg.toString('hex');
    this.log.push(entry);
    if (msg.length === 0) return;
    if (msg[0] === PKT.HELLO) return this.onHello(msg, addr);
    if (!client) return;
    switch (msg[0]) {
      case PKT.JOIN: return this.onJoin(msg, addr, client);
      case PKT.LEAVE: return this.leaveRoom(addr, client);
      case PKT.AUDIO: return this.onAudio(msg, client);
      case PKT.PING: return this.send(Buffer.concat([Buffer.from([PKT.PONG]), msg.subarray(1, 9)]), addr);
      case PKT.MUTE: {
        const n = msg[1];
        const id = msg.subarray(2, 2 + n).toString('utf8');
        if (msg[2 + n]) client.muted.add(id);
        else client.muted.delete(id);
        return;
      }
    }
  }

  onHello(msg, addr) {
    const key = fixedText(msg.subarray(1, 33));
    const secret = fixedText(msg.subarray(33, 97));
    const rest = msg.subarray(97);
    const end = rest.indexOf(0);
    const userId = rest.subarray(0, end).toString('utf8');
    const previous = this.clients.get(addr);
    const greetings = (previous ? previous.greetings : 0) + 1;
    const reply = (status) => Buffer.from([PKT.AUTH, status]);
    if (key === 'silent') return;
    if (key === 'type10-first' && greetings === 1) {
      this.clients.set(addr, { userId: null, room: null, muted: new Set(), greetings });
      return this.send(Buffer.alloc(71, 0).fill(PKT.ROOM, 0, 1), addr);
    }
    const m = /^status-(\d+)$/.exec(key);
    if (m) return this.send(reply(Number(m[1])), addr);
    if (key === 'short') return this.send(Buffer.concat([reply(0), Buffer.alloc(31)]), addr);
    if (key === 'bad-key') return this.send(reply(1), addr);
    if (secret === 'bad-secret') return this.send(reply(2), addr);
    const token = `tok-${++this.tokens}`;
    this.clients.set(addr, { userId, room: null, muted: new Set(), greetings });
    this.send(Buffer.concat([reply(0), padded(token, 32)]), addr);
  }

  onJoin(msg, addr, client) {
    if (msg.length < 102) return;
    const id = fixedText(msg.subarray(1, 65));
    const max = msg.readUInt16BE(66);
    const password = fixedText(msg.subarray(70, 102));
    let room = this.rooms.get(id);
    if (room && room.password !== password) return this.error(addr, 'Oda şifresi yanlış');
    if (room && !room.members.has(addr) && room.members.size >= room.max) return this.error(addr, 'Oda dolu');
    if (client.room === id && this.fault.quietRejoin) return;
    if (client.room && client.room !== id) this.leaveRoom(addr, client);
    if (!room) {
      room = { password, max, members: new Set() };
      this.rooms.set(id, room);
    }
    room.members.add(addr);
    client.room = id;
    this.broadcastState(id);
  }

  leaveRoom(addr, client) {
    const id = client.room;
    client.room = null;
    const room = id && this.rooms.get(id);
    if (!room) return;
    room.members.delete(addr);
    if (room.members.size === 0) this.rooms.delete(id);
    else this.broadcastState(id);
  }

  onAudio(msg, client) {
    const room = client.room && this.rooms.get(client.room);
    if (!room || msg.length < 3) return;
    const id = Buffer.from(client.userId, 'utf8').subarray(0, 255);
    const out = Buffer.concat([msg.subarray(0, 3), Buffer.from([id.length]), id, msg.subarray(3)]);
    for (const member of room.members) {
      const other = this.clients.get(member);
      if (other === client || other.muted.has(client.userId)) continue;
      this.send(out, member);
    }
  }

  broadcastState(id) {
    const room = this.rooms.get(id);
    const buf = Buffer.alloc(71);
    buf[0] = PKT.ROOM;
    padded(this.fault.upperRoomIds ? id.toUpperCase() : id, 64).copy(buf, 1);
    buf.writeUInt16BE(room.members.size, 66);
    buf.writeUInt16BE(room.max, 68);
    const members = [...room.members];
    const go = () => members.forEach((m) => this.send(buf, m));
    if (this.fault.roomStateDelayMs > 0) setTimeout(go, this.fault.roomStateDelayMs);
    else go();
  }

  error(addr, text) {
    this.send(Buffer.concat([Buffer.from([PKT.ERROR]), Buffer.from(text, 'utf8')]), addr);
  }
}

const instances = new Map();

function reply(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}

async function handle(req, res, body) {
  const parts = req.url.split('/').filter(Boolean);
  if (req.method === 'POST' && parts.length === 1 && parts[0] === 'servers') {
    const wanted = body ? Number(JSON.parse(body).port) || 0 : 0;
    if (instances.has(wanted)) return reply(res, 409, { error: 'port in use' });
    const inst = new Instance();
    const port = await inst.start(wanted).catch((e) => {
      inst.socket.close();
      throw e;
    });
    instances.set(port, inst);
    return reply(res, 200, { port });
  }
  const inst = parts[0] === 'servers' ? instances.get(Number(parts[1])) : undefined;
  if (!inst) return reply(res, 404, { error: 'no such server' });
  const action = parts[2] || '';
  if (req.method === 'DELETE' && !action) {
    inst.close();
    instances.delete(Number(parts[1]));
    return reply(res, 200, {});
  }
  if (req.method === 'GET' && action === 'log') return reply(res, 200, { datagrams: inst.log });
  const args = body ? JSON.parse(body) : {};
  if (req.method === 'POST' && action === 'send') {
    const buf = Buffer.from(args.hex, 'hex');
    for (const [addr, c] of inst.clients) if (args.userId === undefined || c.userId === args.userId) inst.send(buf, addr);
    return reply(res, 200, {});
  }
  if (req.method === 'POST' && action === 'fault') {
    Object.assign(inst.fault, args);
    return reply(res, 200, {});
  }
  reply(res, 404, { error: 'unknown request' });
}

const portArg = process.argv.indexOf('--port');
const controlPort = portArg > 0 ? Number(process.argv[portArg + 1]) : 0;
http
  .createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => handle(req, res, body).catch((e) => reply(res, 500, { error: String(e) })));
  })
  .listen(controlPort, '127.0.0.1', function () {
    console.log(`voice stand-in control on 127.0.0.1:${this.address().port}`);
  });
