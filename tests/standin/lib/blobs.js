'use strict';
// The stand-in's stored bytes: one file per content in a temporary folder of
// its own (removed when the process ends), named by its SHA-256. Memory holds
// only names and sizes, so the stand-in stays small however much is stored.
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'omnidesk-standin-blobs-'));
const sizes = new Map();
let temps = 0;
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const fileOf = (hash) => path.join(dir, hash);

// writer(): a blob written piece by piece; end() names it by its hash and
// returns {hash, size}; drop() forgets it.
function writer() {
  const temp = path.join(dir, `.part-${process.pid}-${temps++}`);
  const fd = fs.openSync(temp, 'w', 0o600);
  const hash = crypto.createHash('sha256');
  let size = 0;
  return {
    write(piece) {
      hash.update(piece);
      size += piece.length;
      for (let at = 0; at < piece.length; ) at += fs.writeSync(fd, piece, at);
    },
    end() {
      fs.closeSync(fd);
      const name = hash.digest('hex');
      if (sizes.has(name)) {
        fs.rmSync(temp, { force: true });
      } else {
        fs.renameSync(temp, fileOf(name));
        sizes.set(name, size);
      }
      return { hash: name, size };
    },
    drop() {
      fs.closeSync(fd);
      fs.rmSync(temp, { force: true });
    },
  };
}

// put(bytes): stores a buffer or string and returns its hash.
function put(bytes) {
  const w = writer();
  w.write(Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes));
  return w.end().hash;
}

const size = (hash) => sizes.get(hash);
// read(hash[, start, end]): the bytes from start up to (not including) end.
function read(hash, start = 0, end = sizes.get(hash)) {
  const out = Buffer.allocUnsafe(Math.max(0, end - start));
  const fd = fs.openSync(fileOf(hash), 'r');
  try {
    for (let at = 0; at < out.length; ) {
      const n = fs.readSync(fd, out, at, out.length - at, start + at);
      if (n === 0) break;
      at += n;
    }
  } finally {
    fs.closeSync(fd);
  }
  return out;
}
// pieces(hash[, start]): the bytes from start as 1 MiB buffers, read as asked.
function* pieces(hash, start = 0) {
  const end = sizes.get(hash);
  for (let at = start; at < end; at += 1 << 20) yield read(hash, at, Math.min(end, at + (1 << 20)));
}
// stored(record[, data]): the record with its bytes in the store, named by
// `blob` (their SHA-256) and counted by `size`; `data` reads or replaces them
// whole and is left out of JSON.
function stored(record, data) {
  Object.defineProperty(record, 'data', {
    enumerable: false,
    get() { return read(this.blob); },
    set(bytes) {
      this.blob = put(bytes);
      this.size = bytes.length;
    },
  });
  if (data !== undefined) record.data = data;
  return record;
}
// used(): the bytes stored on disk, for /__test/state.
const used = () => [...sizes.values()].reduce((n, s) => n + s, 0);

module.exports = { writer, put, size, read, pieces, stored, used };
