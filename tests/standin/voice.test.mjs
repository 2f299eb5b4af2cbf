// Voice rooms and credentials: signed-in callers only, room ids by the
// platform's rule, capacities and duplicates refused with a message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

test('signed out, every voice call answers 401', async () => {
  for (const [method, p] of [['GET', '/api/voicechat/web/token'], ['GET', '/api/voicechat/web/rooms'], ['POST', '/api/voicechat/web/rooms']]) {
    assert.equal((await s.call(method, p, { body: method === 'POST' ? {} : undefined })).status, 401, p);
  }
});

test('token, creation by the room id rule, refusals, and the seeded list without passwords', async () => {
  const token = await s.login('demo', 'demo-pass');
  const cred = await s.call('GET', '/api/voicechat/web/token', { token });
  assert.deepEqual(cred.json.data, { apiKey: 'voice-key-1', apiSecret: 'voice-secret-1', userId: '1', displayName: 'demo' });
  const create = (body) => s.call('POST', '/api/voicechat/web/rooms', { token, body });
  const made = await create({ name: '  Takım \t Toplantısı ', maxUsers: 4, password: 'gizli' });
  assert.deepEqual(made.json.data, { roomId: 'takım-toplantısı', hasPassword: true, userCount: 0, maxUsers: 4, users: [] });
  for (const [body, status, message] of [
    [{ name: 'takım toplantısı', maxUsers: 4 }, 409, 'Bu isimde bir oda zaten var'],
    [{ name: 'a', maxUsers: 1 }, 400, 'Kapasite 2 ile 16 arasında olmalı'],
    [{ name: 'a', maxUsers: 17 }, 400, 'Kapasite 2 ile 16 arasında olmalı'],
    [{ name: '   ', maxUsers: 4 }, 400, 'Oda adı gerekli'],
  ]) {
    const r = await create(body);
    assert.deepEqual([r.status, r.json.message], [status, message], JSON.stringify(body));
  }
  await s.call('POST', '/__test/voice/rooms', { body: { rooms: [{ roomId: 'genel', password: 'x', users: [{ userId: 2, displayName: 'ayse' }] }] } });
  const list = await s.call('GET', '/api/voicechat/web/rooms', { token });
  assert.deepEqual(list.json.data, [{
    roomId: 'genel', hasPassword: true, userCount: 1, maxUsers: 8,
    users: [{ avatarFileId: null, isSpeaking: false, isMuted: false, badge: 'none', userId: 2, displayName: 'ayse' }],
  }]);
});
