// Route order and scripted faults.
import { test, before, after } from 'node:test';
import http from 'node:http';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startStandin } from './support.mjs';

const { Router } = createRequire(import.meta.url)('./router.js');

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

test('a literal path segment wins over a parameter whatever the registration order', () => {
  const r = new Router();
  const seen = [];
  const add = (pattern) => r.route('GET', pattern, () => seen.push(pattern));
  for (const p of ['/api/storage/*', '/api/storage/:id', '/api/storage/:id/download', '/api/storage/search', '/api/:area/search']) add(p);
  const cases = [
    ['/api/storage/search', '/api/storage/search', {}],
    ['/api/storage/17', '/api/storage/:id', { id: '17' }],
    ['/api/storage/search/download', '/api/storage/:id/download', { id: 'search' }],
    ['/api/notes/search', '/api/:area/search', { area: 'notes' }],
    ['/api/storage/a/b/c', '/api/storage/*', { rest: 'a/b/c' }],
  ];
  for (const [path, pattern, params] of cases) {
    const m = r.match('GET', path);
    assert.deepEqual([m.route.parts.join('/'), m.params], [pattern.slice(1), params], path);
  }
});

test('the stand-in answers /api/storage/search and /api/sync/clipboard/summary from their own routes', async () => {
  const token = await s.login('demo', 'demo-pass');
  const search = await s.call('GET', '/api/storage/search?q=NOTLAR', { token });
  assert.deepEqual(search.json.results.map((r) => r.name), ['Notlar-özet.txt']);
  const summary = await s.call('GET', '/api/sync/clipboard/summary', { token });
  assert.deepEqual([summary.status, Array.isArray(summary.json)], [200, true]);
});

test('a fault carries its headers and matches the query as well as the path', async () => {
  const token = await s.login('demo', 'demo-pass');
  await s.call('POST', '/__test/fault', { body: { path: '/api/storage/search', query: { q: 'yavaş' }, status: 429,
    headers: { 'Retry-After': '7' }, body: { error: 'Çok fazla istek' } } });
  await s.call('POST', '/__test/fault', { body: { path: '/api/auth/me', status: 401, headers: { 'x-auth-reason': 'session_revoked' } } });
  const other = await s.call('GET', '/api/storage/search?q=notlar', { token });
  assert.equal(other.status, 200, 'another query passes');
  const hit = await s.call('GET', `/api/storage/search?q=${encodeURIComponent('yavaş')}&limit=5`, { token });
  assert.deepEqual([hit.status, hit.headers.get('retry-after'), hit.json], [429, '7', { error: 'Çok fazla istek' }]);
  const me = await s.call('GET', '/api/auth/me', { token });
  assert.deepEqual([me.status, me.headers.get('x-auth-reason')], [401, 'session_revoked']);
  assert.equal((await s.call('GET', `/api/storage/search?q=${encodeURIComponent('yavaş')}`, { token })).status, 200, 'used once');
});

test('the state dump shows every byte buffer by its size', async () => {
  const { json } = await s.call('GET', '/__test/state');
  const scripts = json.community.scripts.map((x) => x.data);
  assert.ok(scripts.every(Number.isInteger), 'community files as sizes');
  assert.ok(scripts.includes(2 * 1024 * 1024), 'the 2 MiB script by its size');
});

// Reads one answer at the socket level: status, the bytes that came and how the body ended.
function rawGet(base, path, token) {
  return new Promise((resolve) => {
    const started = Date.now();
    const req = http.get(base + path, { headers: { authorization: `Bearer ${token}` } }, (res) => {
      let bytes = 0;
      res.on('data', (d) => { bytes += d.length; });
      const done = (how) => resolve({ status: res.statusCode, bytes, how, ms: Date.now() - started,
        length: Number(res.headers['content-length']) });
      res.on('end', () => done('whole'));
      res.on('aborted', () => done('cut'));
      res.on('error', () => done('cut'));
    });
    req.on('error', () => resolve({ how: 'refused' }));
  });
}

test('a delay answers normally afterwards; a cut or stalled body breaks off part way', async () => {
  const token = await s.login('demo', 'demo-pass');
  const path = '/api/storage/search?q=notlar';
  const cases = [
    [{ delayMs: 300 }, (r) => assert.deepEqual([r.status, r.how, r.ms >= 300], [200, 'whole', true])],
    [{ cutAfterBytes: 10 }, (r) => assert.deepEqual([r.status, r.how, r.bytes], [200, 'cut', 10])],
    [{ stallAfterBytes: 5, stallMs: 400 }, (r) => assert.deepEqual([r.status, r.how, r.bytes, r.ms >= 400], [200, 'cut', 5, true])],
  ];
  for (const [fault, check] of cases) {
    await s.call('POST', '/__test/fault', { body: { path: '/api/storage/search', ...fault } });
    const r = await rawGet(s.base, path, token);
    check(r);
    assert.ok(r.length > r.bytes || r.how === 'whole', JSON.stringify(fault));
  }
});

test('a large request body is recorded by its size and hash, not kept', async () => {
  const big = Buffer.alloc(3 << 20, 7);
  await fetch(`${s.base}/api/no-such-route`, { method: 'POST', body: big });
  const log = (await s.call('GET', '/__test/requests')).json;
  const seen = log.find((r) => r.path === '/api/no-such-route');
  const { createHash } = await import('node:crypto');
  assert.deepEqual([seen.body, seen.size, seen.sha256], [null, big.length, createHash('sha256').update(big).digest('hex')]);
});

test('a duplicated request is handled twice, and the faults of one caller can be counted and cleared', async () => {
  const auth = 'Bearer tok-990001';
  const token = 'tok-990001';
  const device = await s.call('POST', '/api/sync/devices', { token, body: { name: 'D', platform: 'linux', roots: [] } });
  const headers = { 'x-sync-device': String(device.json.device.id), 'x-sync-key': device.json.deviceKey };
  await s.call('POST', '/__test/fault', { body: { path: '/api/sync/heartbeat', auth, duplicate: true } });
  await s.call('POST', '/__test/fault', { body: { path: '/api/sync/nothing', auth, status: 503 } });
  await s.call('POST', '/__test/fault', { body: { path: '/api/sync/nothing', auth: 'Bearer other', status: 503 } });
  const pending = async () => (await s.call('POST', '/__test/fault/pending', { body: { auth } })).json.pending;
  assert.equal(await pending(), 2);
  const beat = await s.call('POST', '/api/sync/heartbeat', { token, headers, body: {} });
  assert.equal(beat.status, 200, 'the second run answers');
  const log = (await s.call('GET', '/__test/sync/requests?user=990001')).json;
  assert.equal(log.filter((r) => r.path === '/api/sync/heartbeat').length, 2, 'handled twice');
  assert.equal(await pending(), 1);
  assert.deepEqual((await s.call('POST', '/__test/fault/clear', { body: { auth } })).json, { cleared: 1 });
  assert.equal(await pending(), 0);
  assert.deepEqual((await s.call('POST', '/__test/fault/clear', { body: { auth: 'Bearer other' } })).json, { cleared: 1 });
});
