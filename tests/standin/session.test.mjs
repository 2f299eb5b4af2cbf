// One notion of a signed-in caller: a page's login token and the native tests'
// device tokens name the same users, in every area.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

test('a page signed in through /api/auth/login reads the sync API and the clipboard pool of its user', async () => {
  const page = await s.login('demo', 'demo-pass');
  // The native side registers a device and sends a clip with the device token of user 1.
  const reg = await s.call('POST', '/api/sync/devices', { token: 'tok-1', body: { name: 'Masaüstü', platform: 'linux', fingerprint: 'fp-1' } });
  assert.equal(reg.status, 200);
  const device = { 'x-sync-device': String(reg.json.device.id), 'x-sync-key': reg.json.deviceKey };
  const clip = await s.call('POST', '/api/sync/clipboard', { token: 'tok-1', headers: device, body: { kind: 'text', text: 'merhaba' } });
  assert.equal(clip.status, 200);

  const devices = await s.call('GET', '/api/sync/devices', { token: page });
  assert.deepEqual([devices.status, devices.json.map((d) => d.name)], [200, ['Masaüstü']]);
  const summary = await s.call('GET', '/api/sync/clipboard/summary', { token: page });
  assert.deepEqual([summary.status, summary.json[0].count, summary.json[0].last.text], [200, 1, 'merhaba']);
  const list = await s.call('GET', `/api/sync/clipboard?deviceId=${reg.json.device.id}&limit=50`, { token: page });
  assert.deepEqual(list.json.map((i) => i.text), ['merhaba']);
  for (const p of ['/api/sync/nodes', '/api/sync/activity', '/api/sync/trash', '/api/sync/shares', `/api/sync/devices/${reg.json.device.id}/roots`]) {
    assert.equal((await s.call('GET', p, { token: page })).status, 200, p);
  }

  // Another user sees none of it; a device key of another user is refused.
  const other = await s.call('GET', '/api/sync/clipboard/summary', { token: 'tok-2' });
  assert.deepEqual(other.json, []);
  const stolen = await s.call('GET', '/api/sync/clipboard', { token: 'tok-2', headers: device });
  assert.equal(stolen.status, 401);
});

test('callers that name nobody get 401; a frozen account gets its reason', async () => {
  const page = await s.login('demo', 'demo-pass');
  await s.call('POST', '/__test/auth/freeze', { body: { username: 'demo', reason: 'account_frozen', message: 'Hesap donduruldu' } });
  const cases = [
    { name: 'no token', token: undefined, reason: null },
    { name: 'unknown token', token: 'nope', reason: null },
    { name: 'malformed device token', token: 'tok-x', reason: null },
    { name: 'frozen login', token: page, reason: 'account_frozen' },
    { name: 'frozen device token', token: 'tok-1', reason: 'account_frozen' },
  ];
  for (const c of cases) {
    for (const p of ['/api/auth/me', '/api/sync/devices', '/api/sync/clipboard/summary', '/api/storage/search?q=a']) {
      const r = await s.call('GET', p, { token: c.token });
      assert.deepEqual([r.status, r.headers.get('x-auth-reason')], [401, c.reason], `${c.name} ${p}`);
    }
  }
  await s.call('POST', '/__test/auth/freeze', { body: { username: 'demo', reason: null } });
  assert.equal((await s.call('GET', '/api/auth/me', { token: page })).status, 200);
});
