// Watch-party rooms: the rights of host, members and guests, the refusals a
// page relies on, pushes only to the room's approved members, and the media
// through the storage preview with a member's token and Range.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signalr, startStandin } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

// A hub connection of a member that records what it is pushed.
async function listen(roomId, sessionToken, userToken) {
  const got = [];
  const c = new signalr.HubConnectionBuilder()
    .withUrl(`${s.base}/hubs/watchparty${userToken ? `?access_token=${userToken}` : ''}`)
    .configureLogging(signalr.LogLevel.None)
    .build();
  for (const name of ['MemberJoined', 'MemberStatusChanged', 'YourStatusChanged', 'ChatMessage', 'PlaybackChanged', 'FileChanged', 'RoomClosed'])
    c.on(name, (p) => got.push([name, p]));
  await c.start();
  await c.invoke('JoinRoom', roomId, sessionToken);
  return { got, stop: () => c.stop() };
}
const settle = () => new Promise((r) => setTimeout(r, 150));

test('approval, rights, refusals, pushes and media', async () => {
  await s.call('POST', '/__test/reset');
  const host = await s.login('demo', 'demo-pass');
  const file = await s.call('POST', '/__test/storage/file', { body: { username: 'demo', name: 's.wav', contentType: 'audio/wav', base64: Buffer.from('RIFF0123456789').toString('base64') } });
  const room = (await s.call('POST', '/api/watchparty/rooms', { token: host, body: { name: 'Oda', requireApproval: true } })).json;
  const code = room.shortCode;
  const path = (p) => `/api/watchparty/rooms/${room.id}${p}`;
  const hostJoin = (await s.call('POST', `/api/watchparty/rooms/by-code/${code}/join`, { token: host, body: {} })).json;
  assert.deepEqual([hostJoin.role, hostJoin.status], ['host', 'approved']);
  const hostHub = await listen(room.id, hostJoin.sessionToken, host);

  const join = (body, headers) => s.call('POST', `/api/watchparty/rooms/by-code/${code.toLowerCase()}/join`, { body, headers });
  assert.deepEqual([(await join({})).status, (await join({})).json.error], [400, 'Misafir ismi gerekli']);
  assert.equal((await join({}, { 'x-wp-token': 'baska' })).status, 403);
  assert.equal((await s.call('GET', '/api/watchparty/rooms/by-code/YOK')).status, 404);
  const guest = (await join({ guestName: ' Ece ' })).json;
  assert.equal(guest.status, 'pending');
  const wp = { 'x-wp-token': guest.sessionToken };
  const guestHub = await listen(room.id, guest.sessionToken);

  // Pending: no messages, no room pushes.
  assert.equal((await s.call('GET', path('/messages'), { headers: wp })).status, 403);
  await s.call('POST', path('/chat'), { token: host, body: { message: 'gizli' } });
  for (const [p, body] of [[`/members/${guest.memberId}/status?status=approved`], [`/members/${guest.memberId}/permission?canControl=true`], ['/file', { fileId: file.json.id }], ['/playback', { playing: true, time: 1 }]])
    assert.equal((await s.call('POST', path(p), { headers: wp, body })).status, 403, p);
  assert.equal((await s.call('DELETE', path(''), { headers: wp })).status, 403);

  await s.call('POST', path(`/members/${guest.memberId}/status?status=approved`), { token: host });
  await s.call('POST', path('/file'), { token: host, body: { fileId: file.json.id, folderId: null } });
  assert.equal((await s.call('POST', path('/playback'), { headers: wp, body: { playing: true, time: 1 } })).status, 403, 'no control yet');
  await s.call('POST', path('/playback'), { token: host, body: { playing: true, time: 30, rate: 1 } });
  await settle();
  const targets = guestHub.got.map(([n]) => n);
  assert.deepEqual(targets, ['MemberStatusChanged', 'YourStatusChanged', 'FileChanged', 'PlaybackChanged']);
  assert.equal(guestHub.got[2][1].fileStreamId, file.json.fileId);
  assert.ok(typeof guestHub.got[3][1].serverTime === 'number');
  assert.ok(hostHub.got.some(([n, p]) => n === 'MemberJoined' && p.name === 'Ece'));

  const media = (q, range) => s.call('GET', `/api/storage/preview/${file.json.fileId}?${q}`, { headers: range ? { range } : {} });
  const ranged = await media(`wpToken=${guest.sessionToken}`, 'bytes=4-');
  assert.deepEqual([ranged.status, ranged.text, ranged.headers.get('content-range')], [206, '0123456789', 'bytes 4-13/14']);
  assert.equal((await media('wpToken=baska')).status, 401);

  await s.call('DELETE', path(''), { token: host });
  await settle();
  assert.deepEqual(guestHub.got.at(-1)[0], 'RoomClosed');
  assert.equal((await media(`wpToken=${guest.sessionToken}`)).status, 401, 'a closed room shows nothing');
  await hostHub.stop();
  await guestHub.stop();
});
