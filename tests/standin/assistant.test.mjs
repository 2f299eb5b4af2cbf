// The assistant's, the device access panel's and the notes screen's routes.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { startStandin } from './support.mjs';

const started = [];
after(() => started.forEach((s) => s.stop()));
const standin = async () => {
  const s = await startStandin();
  started.push(s);
  return s;
};

test('the agent answers its scripted queue per user, then a default, and keeps the conversation', async () => {
  const s = await standin();
  await s.call('POST', '/__test/ai/script', { body: { answers: [{ status: 429, headers: { 'Retry-After': '2' }, body: { error: 'yavaş' } }, { body: { status: 'continue', resumeToken: 'r' } }] } });
  const ask = (body, token = 'tok-1') => s.call('POST', '/api/ai/agent', { token, body });
  const limited = await ask({ message: 'merhaba' });
  assert.deepEqual([limited.status, limited.headers.get('retry-after')], [429, '2']);
  const cont = await ask({ message: 'merhaba' });
  assert.equal(cont.json.status, 'continue');
  const done = await ask({ conversationId: cont.json.conversationId, resumeToken: 'r' });
  assert.deepEqual([done.json.status, done.json.conversationId], ['done', cont.json.conversationId]);
  assert.equal((await ask({ message: 'x' }, 'tok-2')).json.message, 'Tamam: x');
  assert.equal((await s.call('GET', '/__test/ai/bodies?user=1')).json.length, 3);
  const list = (await s.call('GET', '/api/ai/conversations', { token: 'tok-1' })).json;
  assert.deepEqual(list.map((c) => [c.title, c.messageCount]), [['merhaba', 2]]);
  const id = list[0].id;
  assert.equal((await s.call('PATCH', `/api/ai/conversations/${id}`, { token: 'tok-1', body: { title: 'Yeni ad' } })).status, 200);
  assert.equal((await s.call('GET', `/api/ai/conversations/${id}`, { token: 'tok-1' })).json.title, 'Yeni ad');
  assert.equal((await s.call('GET', `/api/ai/conversations/${id}`, { token: 'tok-2' })).status, 404);
  assert.equal((await s.call('DELETE', `/api/ai/conversations/${id}`, { token: 'tok-1' })).status, 200);
  assert.equal((await s.call('GET', '/api/ai/conversations', { token: 'tok-1' })).json.length, 0);
  assert.equal((await s.call('POST', '/api/ai/agent', { body: {} })).status, 401);
});

test('tasks run once at a time, list their runs; pending actions resolve', async () => {
  const s = await standin();
  await s.call('POST', '/__test/ai/seed', { body: { tasks: [{ id: 4, title: 'Sabah', enabled: true }], pending: [{ id: 9, tool: 'send_email', status: 'pending' }] } });
  const t = { token: 'tok-1' };
  assert.equal((await s.call('POST', '/api/ai/tasks/4/run', { ...t, body: {} })).status, 200);
  assert.equal((await s.call('POST', '/api/ai/tasks/4/run', { ...t, body: {} })).status, 409);
  assert.equal((await s.call('GET', '/api/ai/tasks/4/runs?limit=20', t)).json[0].status, 'running');
  assert.equal((await s.call('PUT', '/api/ai/tasks/4', { ...t, body: { enabled: false } })).status, 200);
  assert.equal((await s.call('GET', '/api/ai/tasks', t)).json[0].enabled, false);
  assert.equal((await s.call('POST', '/api/ai/pending-actions/9/approve', { ...t, body: {} })).status, 200);
  assert.equal((await s.call('GET', '/api/ai/pending-actions', t)).json[0].status, 'approved');
  assert.equal((await s.call('DELETE', '/api/ai/tasks/4', t)).status, 200);
  assert.equal((await s.call('DELETE', '/api/ai/tasks/4', t)).status, 404);
});

test('a widening save needs the device itself; narrowing does not; unknown devices echo', async () => {
  const s = await standin();
  const reg = await s.call('POST', '/api/sync/devices', { token: 'tok-41', body: { name: 'Bu PC', platform: 'linux', fingerprint: 'f41' } });
  const { device, deviceKey } = reg.json;
  await s.call('POST', '/__test/agent/devices', { body: { user: 41, devices: [{ deviceId: 9001, name: 'Ofis', key: 'k9001', enabled: true, connectionIds: [1, 2] }] } });
  const devices = (await s.call('GET', '/api/device-agent/devices', { token: 'tok-41' })).json;
  assert.deepEqual(devices.map((d) => [d.deviceId, d.enabled]), [[device.id, false], [9001, true]]);
  const put = (id, body, headers) => s.call('PUT', `/api/device-agent/devices/${id}`, { token: 'tok-41', body, headers });
  const on = { enabled: true, allowAllConnections: false, connectionIds: [] };
  assert.deepEqual((await put(device.id, on)).json, { error: 'device_required' });
  assert.equal((await put(device.id, on, { 'X-Sync-Device': String(device.id), 'X-Sync-Key': 'wrong' })).status, 403);
  assert.equal((await put(device.id, on, { 'X-Sync-Device': String(device.id), 'X-Sync-Key': deviceKey })).json.enabled, true);
  assert.equal((await put(9001, { enabled: true, allowAllConnections: false, connectionIds: [1, 2, 3] })).status, 403);
  assert.deepEqual((await put(9001, { enabled: true, allowAllConnections: false, connectionIds: [2] })).json.connectionIds, [2]);
  assert.deepEqual((await put(-7, { enabled: true })).json, { id: -7, enabled: true });
  await s.call('POST', '/__test/agent/jobs', { body: { user: 41, deviceId: 9001, jobs: [{ jobId: 'j1', kind: 'ssh_exec', status: 'queued', args: { command: 'uptime' } }] } });
  await s.call('POST', '/api/device-agent/jobs/j1/result', { token: 'tok-41', body: { status: 'done' } });
  const jobs = (await s.call('GET', '/api/device-agent/jobs?deviceId=9001&limit=50', { token: 'tok-41' })).json.items;
  assert.deepEqual(jobs.map((j) => [j.jobId, j.status]), [['j1', 'done']]);
});

test('notes: folders, pictures served byte-exact with their type, the Telegram code', async () => {
  const s = await standin();
  const t = { token: 'tok-1' };
  const note = (await s.call('POST', '/api/notes', { ...t, body: { title: 'A', content: 'b', color: '#1a1a2e' } })).json;
  const folder = await s.call('POST', '/api/notes/folders', { ...t, body: { name: 'İş', color: '#6c5ce7' } });
  assert.equal((await s.call('POST', `/api/notes/${note.id}/move`, { ...t, body: { folderId: folder.json.id } })).status, 200);
  assert.deepEqual((await s.call('GET', `/api/notes/folders/${folder.json.id}/notes`, t)).json.map((n) => n.id), [note.id]);
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 255]);
  const form = new FormData();
  form.append('file', new Blob([bytes], { type: 'image/png' }), 'a.png');
  const up = await fetch(`${s.base}/api/notes/${note.id}/images`, { method: 'POST', headers: { authorization: 'Bearer tok-1' }, body: form });
  const image = await up.json();
  const view = await fetch(`${s.base}/api/notes/images/${image.id}/view`, { headers: { authorization: 'Bearer tok-1' } });
  assert.equal(view.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await view.arrayBuffer()), bytes);
  assert.equal((await s.call('GET', '/__test/notes/images')).json[0].sha256, createHash('sha256').update(bytes).digest('hex'));
  assert.equal((await s.call('POST', '/api/notes/telegram/verify-code', { ...t, body: { code: '12345' } })).status, 400);
  await s.call('POST', '/__test/notes/telegram', { body: { code: '12345', username: 'demo_tg' } });
  assert.equal((await s.call('POST', '/api/notes/telegram/verify-code', { ...t, body: { code: '12345' } })).status, 200);
  assert.deepEqual((await s.call('GET', '/api/notes/telegram/status', t)).json.isLinked, true);
  assert.equal((await s.call('GET', `/api/notes/${note.id}`, { token: 'tok-2' })).status, 404);
});

test('POST /api/files/upload takes a chat attachment without an uploadId and a public-link upload with one', async () => {
  const s = await standin();
  const upload = async (query, text) => {
    const form = new FormData();
    form.append('file', new Blob([text]), 'ek.txt');
    const r = await fetch(`${s.base}/api/files/upload${query}`, { method: 'POST', headers: { authorization: 'Bearer tok-1' }, body: form });
    return { status: r.status, json: await r.json() };
  };
  const attachment = await upload('', 'ek');
  assert.deepEqual([attachment.status, attachment.json.fileName], [200, 'ek.txt']);
  assert.match(attachment.json.id, /^f-/);

  const { uploadId } = (await s.call('POST', '/api/files/upload/start', { token: 'tok-1', body: { fileName: 'ek.txt', fileSize: 8 } })).json;
  const shared = await upload(`?uploadId=${uploadId}`, 'paylaşım');
  assert.equal(shared.status, 200);
  assert.ok(shared.json.deleteToken);
  assert.equal((await s.call('GET', `/api/files/download/${shared.json.id}`)).text, 'paylaşım');
  assert.equal((await upload('?uploadId=yok', 'x')).status, 400);
});
