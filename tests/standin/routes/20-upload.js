'use strict';
// Upload target for the chunked sender: parses multipart/form-data as a stream
// (never holding the body), hashes each part and keeps what it saw in
// state.uploads. Query controls: status=N answers that status, slowMs=N pauses
// after every received piece, dropAfter=N closes the connection after N bytes.
const crypto = require('crypto');
const { send } = require('../router');

// Splits a multipart body into parts as it arrives; callbacks get each part's
// header lines, its data pieces and its end.
class MultipartStream {
  constructor(boundary, { onPart, onData, onEnd }) {
    this.delim = Buffer.from('\r\n--' + boundary);
    this.buf = Buffer.from('\r\n');
    this.state = 'preamble';
    this.cb = { onPart, onData, onEnd };
    this.done = false;
  }

  write(chunk) {
    this.buf = Buffer.concat([this.buf, chunk]);
    for (;;) {
      if (this.state === 'preamble' || this.state === 'body') {
        const at = this.buf.indexOf(this.delim);
        if (at < 0) {
          const keep = this.delim.length;
          if (this.state === 'body' && this.buf.length > keep) {
            this.cb.onData(this.buf.subarray(0, this.buf.length - keep));
            this.buf = this.buf.subarray(this.buf.length - keep);
          }
          return;
        }
        if (this.state === 'body') {
          if (at > 0) this.cb.onData(this.buf.subarray(0, at));
          this.cb.onEnd();
        }
        this.buf = this.buf.subarray(at + this.delim.length);
        this.state = 'after-delim';
      } else if (this.state === 'after-delim') {
        if (this.buf.length < 2) return;
        const two = this.buf.subarray(0, 2).toString('latin1');
        if (two === '--') {
          this.done = true;
          this.state = 'epilogue';
          return;
        }
        if (two !== '\r\n') throw new Error('bad multipart delimiter line');
        this.buf = this.buf.subarray(2);
        this.state = 'headers';
      } else if (this.state === 'headers') {
        const end = this.buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        this.cb.onPart(this.buf.subarray(0, end).toString('utf8').split('\r\n'));
        this.buf = this.buf.subarray(end + 4);
        this.state = 'body';
      } else {
        return;
      }
    }
  }
}

function param(line, name) {
  const m = line.match(new RegExp(`;\\s*${name}="([^"]*)"`));
  return m ? m[1] : null;
}

async function receive(ctx) {
  const { req, res, url, state } = ctx;
  const type = req.headers['content-type'] || '';
  const bm = type.match(/boundary=([^;]+)/);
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
  let part = null;
  const parser = bm
    ? new MultipartStream(bm[1], {
        onPart(lines) {
          const disp = lines.find((l) => /^content-disposition:/i.test(l)) || '';
          const ctype = lines.find((l) => /^content-type:/i.test(l));
          part = {
            name: param(disp, 'name'),
            filename: param(disp, 'filename'),
            contentType: ctype ? ctype.replace(/^content-type:\s*/i, '') : null,
            size: 0,
            hash: crypto.createHash('sha256'),
            head: [],
          };
        },
        onData(piece) {
          part.size += piece.length;
          part.hash.update(piece);
          if (part.head.length < 4096) part.head.push(piece.subarray(0, 4096));
        },
        onEnd() {
          const value = part.filename === null ? Buffer.concat(part.head).toString('utf8') : null;
          seen.parts.push({ name: part.name, filename: part.filename, contentType: part.contentType,
            size: part.size, sha256: part.hash.digest('hex'), value });
          part = null;
        },
      })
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
