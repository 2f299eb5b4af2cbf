#!/usr/bin/env node
// The stand-in Mirola platform: keeps its state in memory, speaks the
// platform's HTTP API (one module per area under routes/) and its real-time
// hubs (lib/hub.js), records every request, and offers /__test/* controls to
// reset it, script faults, push hub messages and read what it saw. With --demo
// the demo account holds the content of lib/demo.js. Stored bytes go to a
// temporary folder of its own (lib/blobs.js). Binds to loopback only.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const { Router } = require('./router');

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : dflt;
};
const port = Number(opt('--port', process.env.STANDIN_PORT || 18080));
const host = opt('--host', '127.0.0.1');
if (!['127.0.0.1', '::1', 'localhost'].includes(host)) {
  console.error('stand-in: loopback addresses only');
  process.exit(2);
}

const router = new Router({ demo: args.includes('--demo') });
for (const file of fs.readdirSync(path.join(__dirname, 'routes')).sort()) {
  if (file.endsWith('.js')) require(path.join(__dirname, 'routes', file))(router);
}
router.reset();

// A client that breaks off its request body ends only its own request.
const server = http.createServer((req, res) => router.handle(req, res).catch(() => req.socket.destroy()));
server.on('upgrade', (req, socket, head) => router.upgrade(req, socket, head));
// Stopping by signal still runs the exit hooks (the blob store's folder goes).
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(0));
server.listen(port, host, () => console.log(`stand-in listening on http://${host}:${server.address().port}`));
module.exports = { server, router };
