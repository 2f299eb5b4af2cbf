'use strict';
// multipart/form-data, read as it arrives: MultipartStream calls back with
// each part's header lines, its data pieces and its end; parts() reads a whole
// body into {headers, name, filename, contentType, data} records;
// hashingParser() keeps only each part's hash and first bytes.
const crypto = require('crypto');
const blobs = require('./blobs');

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

const boundaryOf = (contentType) => {
  const m = /boundary=([^;]+)/.exec(contentType || '');
  return m ? m[1] : null;
};

function param(line, name) {
  const m = line.match(new RegExp(`;\\s*${name}="([^"]*)"`));
  return m ? m[1] : null;
}

// What a part's header lines say: {headers, name, filename, contentType}.
function partInfo(lines) {
  const disp = lines.find((l) => /^content-disposition:/i.test(l)) || '';
  const ctype = lines.find((l) => /^content-type:/i.test(l));
  return {
    headers: lines,
    name: param(disp, 'name'),
    filename: param(disp, 'filename'),
    contentType: ctype ? ctype.replace(/^content-type:\s*/i, '') : null,
  };
}

// The parts of a whole body, or null when it is not complete multipart.
function parts(contentType, body) {
  const boundary = boundaryOf(contentType);
  if (!boundary) return null;
  const out = [];
  let part = null;
  const parser = new MultipartStream(boundary, {
    onPart(lines) { part = { ...partInfo(lines), pieces: [] }; },
    onData(piece) { part.pieces.push(piece); },
    onEnd() {
      const { pieces, ...rest } = part;
      out.push({ ...rest, data: Buffer.concat(pieces) });
    },
  });
  try {
    parser.write(body);
  } catch {
    return null;
  }
  return parser.done ? out : null;
}

// A parser for bodies of any size: each part, once finished, goes to
// `finished` as {headers, name, filename, contentType, size, sha256, head},
// `head` its first `keep` bytes (the whole part when it is no longer). With
// `store`, a file part's bytes also go to the blob store and its record names
// them as `blob`; abort() drops a part that never finished.
function hashingParser(boundary, keep, finished, { store = false } = {}) {
  let part = null;
  const parser = new MultipartStream(boundary, {
    onPart(lines) {
      const info = partInfo(lines);
      part = { ...info, size: 0, hash: crypto.createHash('sha256'), pieces: [], kept: 0,
        writer: store && info.filename !== null ? blobs.writer() : null };
    },
    onData(piece) {
      part.size += piece.length;
      part.hash.update(piece);
      if (part.writer) part.writer.write(piece);
      if (part.kept < keep) {
        const head = piece.subarray(0, keep - part.kept);
        part.pieces.push(head);
        part.kept += head.length;
      }
    },
    onEnd() {
      const { hash, pieces, kept, writer, ...rest } = part;
      part = null;
      finished({ ...rest, sha256: hash.digest('hex'), head: Buffer.concat(pieces), ...(writer ? { blob: writer.end().hash } : {}) });
    },
  });
  parser.abort = () => {
    if (part && part.writer) part.writer.drop();
    part = null;
  };
  return parser;
}

module.exports = { MultipartStream, boundaryOf, hashingParser, partInfo, parts };
