// Saved connections: per signed-in user, the demo's with --demo, and the
// device agent's lookup of a saved record by id.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from './support.mjs';

const started = [];
after(() => started.forEach((s) => s.stop()));
const standin = async (...args) => {
  const s = await startStandin(...args);
  started.push(s);
  return s;
};

test('each user lists, saves and deletes only its own records', async () => {
  const s = await standin();
  const demo = await s.login('demo', 'demo-pass');
  const ayse = 'tok-2';
  assert.deepEqual((await s.call('GET', '/api/connections/type/ssh', { token: demo })).json, []);
  const saved = await s.call('POST', '/api/connections', { token: demo, body: { type: 'ssh', name: 'web', connectionData: { host: 'h', port: 22 } } });
  assert.deepEqual([saved.status, saved.json], [201, { id: 1, name: 'web', type: 'ssh', connectionData: { host: 'h', port: 22 } }]);
  assert.equal((await s.call('POST', '/api/connections', { token: demo, body: { type: 'ftp', name: 'x', connectionData: {} } })).status, 400);
  assert.deepEqual((await s.call('GET', '/api/connections/type/ssh', { token: 'tok-1' })).json.map((r) => r.name), ['web']);
  assert.deepEqual((await s.call('GET', '/api/connections/type/database', { token: demo })).json, []);
  assert.deepEqual((await s.call('GET', '/api/connections/type/ssh', { token: ayse })).json, []);
  assert.equal((await s.call('GET', '/api/connections/1', { token: 'tok-1' })).json.name, 'web');
  assert.equal((await s.call('GET', '/api/connections/1', { token: ayse })).status, 404);
  assert.equal((await s.call('DELETE', '/api/connections/1', { token: ayse })).status, 404);
  assert.equal((await s.call('DELETE', '/api/connections/1', { token: demo })).status, 200);
  assert.equal((await s.call('DELETE', '/api/connections/1', { token: demo })).status, 404);
  for (const [method, p] of [['GET', '/api/connections/type/ssh'], ['POST', '/api/connections'], ['DELETE', '/api/connections/1']]) {
    assert.equal((await s.call(method, p, { token: 'nobody', body: method === 'POST' ? {} : undefined })).status, 401, `${method} ${p}`);
  }
});

test('with --demo the demo account has one connection of each type', async () => {
  const s = await standin('--demo');
  const demo = await s.login('demo', 'demo-pass');
  for (const type of ['ssh', 'database', 'redis']) {
    const list = (await s.call('GET', `/api/connections/type/${type}`, { token: demo })).json;
    assert.deepEqual(list.map((r) => r.type), [type]);
  }
});
