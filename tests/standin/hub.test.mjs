// The hubs, through the real-time hub client the page uses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin, signalr } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

const quiet = { log() {} };

// A started notification-hub connection as the page builds it, with every
// message it receives recorded under its target.
async function notifications(token) {
  const url = `${s.base}/hubs/notifications${token ? `?access_token=${encodeURIComponent(token)}` : ''}`;
  const c = new signalr.HubConnectionBuilder()
    .withUrl(url, { skipNegotiation: true, transport: signalr.HttpTransportType.WebSockets })
    .configureLogging(quiet)
    .build();
  c.got = [];
  for (const target of ['ReceiveNotification', 'Marker']) c.on(target, (...args) => c.got.push([target, ...args]));
  await c.start();
  return c;
}

const waitFor = async (what, ok) => {
  for (let i = 0; i < 1000; i++) {
    if (ok()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.fail(`no ${what}`);
};

test('a pushed message reaches the connections of the signed-in user and no other user', async () => {
  const demoToken = await s.login('demo', 'demo-pass');
  const [page, native, ayse, anonymous] = await Promise.all([notifications(demoToken), notifications('tok-1'),
    notifications('tok-2'), notifications(null)]);
  try {
    const conns = (await s.call('GET', '/__test/hub/connections?hub=notifications')).json;
    assert.deepEqual(conns.map((c) => c.user).sort(), [1, 1, 2, null]);
    const note = { id: 5, type: 'system', title: 'Merhaba', message: 'Hoş geldin' };
    const push = await s.call('POST', '/__test/hub/push', { body: { user: 1, hub: 'notifications', target: 'ReceiveNotification', arguments: [note] } });
    assert.deepEqual(push.json, { sent: 2 });
    await waitFor('notification', () => page.got.length && native.got.length);
    assert.deepEqual(page.got, [['ReceiveNotification', note]]);
    assert.deepEqual(native.got, [['ReceiveNotification', note]]);
    // A later marker to every connection: whatever ayse and the anonymous page
    // receive arrives before it.
    await s.call('POST', '/__test/hub/push', { body: { all: true, target: 'Marker', arguments: [1, 'x'] } });
    await waitFor('marker', () => ayse.got.length && anonymous.got.length);
    assert.deepEqual(ayse.got, [['Marker', 1, 'x']]);
    assert.deepEqual(anonymous.got, [['Marker', 1, 'x']]);
  } finally {
    await Promise.all([page, native, ayse, anonymous].map((c) => c.stop()));
  }
});

test('client invocations are answered by the route files and recorded', async () => {
  const token = await s.login('demo', 'demo-pass');
  const reg = await s.call('POST', '/api/sync/devices', { token, body: { name: 'Bu', platform: 'linux', fingerprint: 'fp' } });
  const c = await notifications(token);
  try {
    assert.equal(await c.invoke('RegisterAgentDevice', reg.json.device.id, reg.json.deviceKey), null);
    await assert.rejects(c.invoke('RegisterAgentDevice', reg.json.device.id, 'wrong'), /device_revoked_or_unknown/);
    await assert.rejects(c.invoke('NoSuchMethod'), /Unknown hub method 'NoSuchMethod'/);
    await c.send('RegisterAgentDevice', 99, 'x');
    const calls = (await s.call('GET', '/__test/hub/invocations')).json;
    assert.deepEqual(calls.filter((x) => x.hub === 'notifications').map((x) => [x.user, x.target, x.arguments]), [
      [1, 'RegisterAgentDevice', [reg.json.device.id, reg.json.deviceKey]],
      [1, 'RegisterAgentDevice', [reg.json.device.id, 'wrong']],
      [1, 'NoSuchMethod', []],
      [1, 'RegisterAgentDevice', [99, 'x']],
    ]);
  } finally {
    await c.stop();
  }
});

test('the notification hub refuses negotiation and unknown tokens', async () => {
  const negotiating = new signalr.HubConnectionBuilder().withUrl(`${s.base}/hubs/notifications`).configureLogging(quiet).build();
  await assert.rejects(negotiating.start());
  await assert.rejects(notifications('not-a-token'));
});

test('a watch-party guest negotiates, joins a room and is reached by its connection; a close ends it', async () => {
  const guest = new signalr.HubConnectionBuilder().withUrl(`${s.base}/hubs/watchparty`).configureLogging(quiet).build();
  const got = [];
  guest.on('PlaybackChanged', (state) => got.push(state));
  const closed = new Promise((resolve) => guest.onclose(resolve));
  const host = await s.login('demo', 'demo-pass');
  const room = (await s.call('POST', '/api/watchparty/rooms', { token: host, body: { requireApproval: false } })).json;
  const member = (await s.call('POST', `/api/watchparty/rooms/by-code/${room.shortCode}/join`, { body: { guestName: 'Misafir' } })).json;
  await guest.start();
  await assert.rejects(guest.invoke('JoinRoom', room.id, 'not-a-member'), /Üye değil/);
  assert.equal(await guest.invoke('JoinRoom', room.id, member.sessionToken), null);
  const [conn] = (await s.call('GET', '/__test/hub/connections?hub=watchparty')).json;
  assert.deepEqual([conn.user, conn.connection], [null, guest.connectionId]);
  const push = await s.call('POST', '/__test/hub/push', { body: { hub: 'watchparty', connection: conn.connection,
    target: 'PlaybackChanged', arguments: [{ isPlaying: true, position: 12.5 }] } });
  assert.deepEqual(push.json, { sent: 1 });
  await waitFor('playback', () => got.length);
  assert.deepEqual(got, [{ isPlaying: true, position: 12.5 }]);
  await s.call('POST', '/__test/hub/close', { body: { hub: 'watchparty', connection: conn.connection, error: 'Oda kapandı' } });
  assert.match(String(await closed), /Oda kapandı/);
});
