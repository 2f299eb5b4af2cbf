// Friends and chat: requests, messages with their pushes, attachments.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin, signalr } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

async function listen(token, targets) {
  const c = new signalr.HubConnectionBuilder()
    .withUrl(`${s.base}/hubs/notifications?access_token=${token}`, { skipNegotiation: true, transport: signalr.HttpTransportType.WebSockets })
    .configureLogging({ log() {} })
    .build();
  c.got = [];
  for (const t of targets) c.on(t, (arg) => c.got.push([t, arg]));
  await c.start();
  return c;
}
const waitFor = async (ok) => {
  for (let i = 0; i < 500 && !ok(); i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(ok());
};

test('a request, its acceptance and a message reach both sides through the hub', async () => {
  await s.call('POST', '/__test/reset');
  const targets = ['ReceiveFriendRequest', 'FriendRequestAccepted', 'ReceiveChatMessage', 'MessagesRead'];
  const [demo, ayse] = await Promise.all([listen('tok-1', targets), listen('tok-2', targets)]);
  try {
    const sent = await s.call('POST', '/api/friends/requests', { token: 'tok-1', body: { userId: 2 } });
    assert.equal(sent.status, 200);
    const hit = await s.call('GET', '/api/friends/search?q=ay', { token: 'tok-1' });
    assert.deepEqual(hit.json.users.map((u) => [u.username, u.friendshipStatus, u.requestId]), [['ayse', 'pending_sent', sent.json.requestId]]);
    const incoming = await s.call('GET', '/api/friends/requests/incoming', { token: 'tok-2' });
    assert.equal(incoming.json.requests[0].senderUsername, 'demo');
    assert.equal((await s.call('POST', `/api/friends/requests/${sent.json.requestId}/accept`, { token: 'tok-2' })).status, 200);
    const friends = await s.call('GET', '/api/friends', { token: 'tok-1' });
    assert.deepEqual(friends.json.friends.map((f) => [f.friendId, f.username, f.isOnline]), [[2, 'ayse', true]]);

    const one = await s.call('POST', '/api/chat/messages', { token: 'tok-1', body: { receiverId: 2, content: 'selam' } });
    const two = await s.call('POST', '/api/chat/messages', { token: 'tok-2', body: { receiverId: 1, content: 'merhaba' } });
    assert.ok(two.json.message.id > one.json.message.id);
    assert.equal(one.json.message.isMine, true);
    await waitFor(() => demo.got.filter(([t]) => t === 'ReceiveChatMessage').length === 2);
    assert.deepEqual(demo.got.filter(([t]) => t === 'ReceiveChatMessage').map(([, m]) => [m.content, m.isMine]), [['selam', true], ['merhaba', false]]);
    assert.deepEqual(ayse.got.map(([t]) => t), ['ReceiveFriendRequest', 'ReceiveChatMessage', 'ReceiveChatMessage']);
    assert.equal(demo.got[0][0], 'FriendRequestAccepted');

    const conv = await s.call('GET', '/api/chat/conversations', { token: 'tok-2' });
    assert.deepEqual(conv.json.conversations.map((c) => [c.friendUsername, c.unreadCount, c.lastMessage.content]), [['demo', 1, 'merhaba']]);
    await s.call('POST', '/api/chat/read/1', { token: 'tok-2' });
    await waitFor(() => demo.got.some(([t]) => t === 'MessagesRead'));
    assert.deepEqual(demo.got.find(([t]) => t === 'MessagesRead')[1], { readByUserId: 2 });
  } finally {
    await Promise.all([demo.stop(), ayse.stop()]);
  }
});

test('messages page back by beforeId; strangers cannot write', async () => {
  await s.call('POST', '/__test/reset');
  await s.call('POST', '/__test/friends', { body: { a: 1, b: 2 } });
  const { json } = await s.call('POST', '/__test/chat/messages', { body: { from: 2, to: 1, count: 120 } });
  const first = await s.call('GET', '/api/chat/messages/2?limit=50', { token: 'tok-1' });
  assert.equal(first.json.messages.length, 50);
  const oldest = Math.min(...first.json.messages.map((m) => m.id));
  assert.equal(oldest, json.ids[70]);
  const older = await s.call('GET', `/api/chat/messages/2?limit=50&beforeId=${oldest}`, { token: 'tok-1' });
  assert.ok(older.json.messages.every((m) => m.id < oldest));
  assert.equal((await s.call('POST', '/api/chat/messages', { token: 'tok-3', body: { receiverId: 1, content: 'x' } })).status, 403);
});

test('a file keeps its content type and answers ranges; a missing one is 404', async () => {
  await s.call('POST', '/__test/reset');
  await s.call('POST', '/__test/friends', { body: { a: 1, b: 2 } });
  const form = new FormData();
  form.append('receiverId', '2');
  form.append('file', new Blob(['0123456789'], { type: 'image/png' }), 'a.png');
  const up = await fetch(`${s.base}/api/chat/messages/file`, { method: 'POST', headers: { authorization: 'Bearer tok-1' }, body: form });
  const { message } = await up.json();
  assert.deepEqual([message.messageType, message.fileName, message.fileSize], ['image', 'a.png', 10]);
  const whole = await s.call('GET', `/api/chat/file/${message.fileId}`, { token: 'tok-2' });
  assert.deepEqual([whole.status, whole.headers.get('content-type'), whole.text], [200, 'image/png', '0123456789']);
  const part = await s.call('GET', `/api/chat/file/${message.fileId}`, { token: 'tok-2', headers: { range: 'bytes=4-' } });
  assert.deepEqual([part.status, part.headers.get('content-range'), part.text], [206, 'bytes 4-9/10', '456789']);
  assert.equal((await s.call('GET', '/api/chat/file/nope', { token: 'tok-2' })).status, 404);
});
