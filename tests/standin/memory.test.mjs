// Stored bytes live on disk: the stand-in's memory stays flat however much
// the clients upload, and everything stored comes back byte-exact.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import { startStandin } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

const MiB = 1024 * 1024;
const UPLOAD_MIB = Number(process.env.UPLOAD_MIB || 512);
const BLOCKS = Number(process.env.BLOCKS || 256);
const rss = async () => (await s.call('GET', '/__test/memory')).json.rss;

// Pieces of random bytes, each made distinct by its number in its first bytes,
// so no two blocks or files are the same.
const noise = crypto.randomBytes(4 * MiB);
let pieces = 0;
function piece(size) {
  const out = Buffer.from(noise.subarray(0, size));
  out.writeUInt32LE(++pieces, 0);
  return out;
}

// Sends a body of `pieces()` to the stand-in as it is produced, never held whole.
function stream(method, path, headers, pieces) {
  return new Promise((resolve, reject) => {
    const url = new URL(path, s.base);
    const req = http.request(url, { method, headers }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    const it = pieces();
    const pump = () => {
      for (let p = it.next(); !p.done; p = it.next()) if (!req.write(p.value)) return req.once('drain', pump);
      req.end();
    };
    pump();
  });
}

async function download(path, token) {
  const r = await fetch(s.base + path, { headers: { authorization: `Bearer ${token}` } });
  const hash = crypto.createHash('sha256');
  let size = 0;
  for await (const chunk of r.body) hash.update(chunk), (size += chunk.length);
  return { status: r.status, size, sha256: hash.digest('hex') };
}

test('storing 2 GiB of uploads and sync blocks keeps resident memory within 100 MiB of idle', { timeout: 300_000 }, async () => {
  const token = await s.login('demo', 'demo-pass');
  const idle = await rss();

  // Two 512 MiB uploads through the storage API's multipart form.
  const boundary = 'omnidesk-memory-test';
  const uploads = [];
  for (const n of [1, 2]) {
    const hash = crypto.createHash('sha256');
    const body = function* () {
      yield Buffer.from(`--${boundary}\r\ncontent-disposition: form-data; name="file"; filename="büyük-${n}.bin"\r\n` +
        'content-type: application/octet-stream\r\n\r\n');
      for (let i = 0; i < UPLOAD_MIB; i++) {
        const p = piece(MiB);
        hash.update(p);
        yield p;
      }
      yield Buffer.from(`\r\n--${boundary}--\r\n`);
    };
    const r = await stream('POST', '/api/storage/upload', {
      authorization: `Bearer ${token}`, 'content-type': `multipart/form-data; boundary=${boundary}`,
    }, body);
    assert.equal(r.status, 200, r.text);
    uploads.push({ id: JSON.parse(r.text).file.id, sha256: hash.digest('hex') });
  }

  // 1 GiB of 4 MiB sync blocks.
  const blockHeaders = { authorization: `Bearer ${token}` };
  const blocks = [];
  for (let i = 0; i < BLOCKS; i++) {
    const p = piece(4 * MiB);
    const h = crypto.createHash('sha256').update(p).digest('hex');
    const r = await stream('PUT', `/api/sync/blocks/${h}`, { ...blockHeaders, 'content-type': 'application/octet-stream' }, function* () { yield p; });
    assert.equal(r.status, 200, r.text);
    blocks.push(h);
  }

  const stored = (await s.call('GET', '/__test/memory')).json;
  assert.ok(stored.storedBytes >= (2 * UPLOAD_MIB + 4 * BLOCKS) * MiB, `stored ${stored.storedBytes}`);
  const grown = (await rss()) - idle;
  assert.ok(grown < 100 * MiB, `resident memory grew by ${(grown / MiB).toFixed(1)} MiB`);

  for (const u of uploads) {
    const got = await download(`/api/storage/download/${u.id}`, token);
    assert.deepEqual([got.status, got.size, got.sha256], [200, UPLOAD_MIB * MiB, u.sha256]);
  }
  const missing = (await s.call('POST', '/api/sync/blocks/check', { headers: blockHeaders, body: { hashes: blocks } })).json;
  assert.deepEqual(missing, { missing: [] });
  const afterReads = (await rss()) - idle;
  assert.ok(afterReads < 100 * MiB, `resident memory after reading back grew by ${(afterReads / MiB).toFixed(1)} MiB`);
});
