'use strict';
// Upload target for the chunked sender: parses multipart/form-data as a stream
// (never holding the body), hashes each part and keeps what it saw in
// state.uploads. Query controls: status=N answers that status, slowMs=N pauses
// after every received piece, dropAfter=N closes the connection after N bytes.
const { send } = require('../lib/http');
const { boundaryOf, hashingParser } = require('../lib/multipart');

async function receive(ctx) {
  const { req, res, url, state } = ctx;
  const type = req.headers['content-type'] || '';
  const boundary = boundaryOf(type);
  const seen = {
    method: req.method,
    path: url.pathname,
    headers: req.rawHeaders,
    contentType: type,
    contentLength: req.headers['content-length'] || null,
    transferEncoding: req.headers['transfer-encoding'] || null,
    expect: req.headers.expect || null,
    received: 0,
    parts: [],
    complete: false,
  };
  state.uploads.push(seen);
  const slowMs = Number(url.searchParams.get('slowMs') || 0);
  const dropAfter = Number(url.searchParams.get('dropAfter') || 0);
  const parser = boundary
    ? hashingParser(boundary, 4096, (p) =>
        seen.parts.push({ name: p.name, filename: p.filename, contentType: p.contentType,
          size: p.size, sha256: p.sha256, value: p.filename === null ? p.head.toString('utf8') : null }))
    : null;
  for await (const chunk of req) {
    seen.received += chunk.length;
    if (parser) parser.write(chunk);
    if (dropAfter && seen.received >= dropAfter) return req.socket.destroy();
    if (slowMs) await new Promise((r) => setTimeout(r, slowMs));
  }
  seen.complete = Boolean(parser && parser.done);
  const status = Number(url.searchParams.get('status') || 200);
  send(res, status, status === 200 ? { parts: seen.parts.length, received: seen.received } : `status ${status}`,
    status === 200 ? {} : { 'content-type': 'text/plain; charset=utf-8' });
}

module.exports = (router) => {
  router.onReset((state) => {
    state.uploads = [];
  });
  router.streamRoute('POST', '/api/uploads/:name', receive);
  router.streamRoute('PUT', '/api/uploads/:name', receive);
  router.streamRoute('PATCH', '/api/uploads/:name', receive);
  for (const m of ['POST', 'PUT', 'PATCH']) router.streamRoute(m, '/api/uploads/:scope/:name', receive);
};
