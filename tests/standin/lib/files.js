'use strict';
// Small files the stand-in serves: a picture, a ZIP of stored entries, and
// byte answers that honour one "Range: bytes=a-b" or "bytes=a-".
const zlib = require('zlib');
const { send } = require('./http');

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

// A ZIP of the given entries ({name, text}; a name ending in "/" is a folder).
function zipOf(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name);
    const data = Buffer.from(e.text || '');
    const crc = zlib.crc32(data);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(10, 4);
    head.writeUInt32LE(crc, 14);
    head.writeUInt32LE(data.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(10, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(e.name.endsWith('/') ? 0x10 : 0, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(head, name, data);
    centrals.push(central, name);
    offset += head.length + name.length + data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

// The bytes with their type, or the asked range with 206.
function sendRange(ctx, data, type, headers = {}) {
  const m = /^bytes=(\d+)-(\d*)$/.exec(ctx.req.headers.range || '');
  const size = data.length;
  if (!m) return send(ctx.res, 200, data, { 'content-type': type, 'accept-ranges': 'bytes', ...headers });
  const start = Number(m[1]);
  const end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  if (start >= size || end < start) return send(ctx.res, 416, '', { 'content-range': `bytes */${size}` });
  send(ctx.res, 206, data.subarray(start, end + 1), { 'content-type': type, 'content-range': `bytes ${start}-${end}/${size}`, ...headers });
}

const TYPES = { '.png': 'image/png', '.svg': 'image/svg+xml', '.zip': 'application/zip', '.txt': 'text/plain', '.sh': 'text/x-shellscript' };
const typeOf = (name) => {
  const dot = String(name).lastIndexOf('.');
  return TYPES[String(name).slice(dot).toLowerCase()] || 'application/octet-stream';
};

module.exports = { PNG, zipOf, sendRange, typeOf };
