'use strict';
// Small answers shared by the router and the route files.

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

// sendPieces(res, headers, pieces): a 200 answer of the buffers of an iterable,
// one after another, as fast as the peer reads.
function sendPieces(res, headers, pieces) {
  res.writeHead(200, headers);
  const it = pieces[Symbol.iterator]();
  const pump = () => {
    for (let p = it.next(); !p.done; p = it.next()) if (!res.write(p.value)) return res.once('drain', pump);
    res.end();
  };
  pump();
}

// sendBytes(res, n, fill): streams n bytes of one character, as fast as the peer reads.
function sendBytes(res, n, fill) {
  const piece = Buffer.alloc(65536, fill);
  function* pieces() {
    for (let left = n; left > 0; left -= piece.length) yield left >= piece.length ? piece : piece.subarray(0, left);
  }
  sendPieces(res, { 'content-type': 'application/octet-stream', 'content-length': String(n) }, pieces());
}

// CORS for the page in a plain browser: answers preflights itself (true) and
// lets the page read the headers it needs; credentials are allowed for the
// hub client's negotiation.
function allowCors(req, res) {
  res.setHeader('access-control-allow-origin', req.headers.origin || '*');
  res.setHeader('access-control-allow-credentials', 'true');
  res.setHeader('vary', 'origin');
  res.setHeader('access-control-expose-headers', 'Retry-After, x-auth-reason, Content-Range, Content-Length');
  if (req.method !== 'OPTIONS' || !req.headers['access-control-request-method']) return false;
  res.writeHead(204, {
    'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'access-control-allow-headers':
      'Content-Type, Authorization, X-Device-Name, X-Device-Platform, Range, x-upload-id, X-WP-Token, X-Requested-With, X-SignalR-User-Agent',
    'access-control-max-age': '600',
  });
  res.end();
  return true;
}

module.exports = { send, sendPieces, sendBytes, allowCors };
