// Mail: the managed mailbox, external logins, sessions, folders and sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

test('the mailbox is created once; its session lists role folders, one holding "/"', async () => {
  await s.call('POST', '/__test/reset');
  const t = { token: 'tok-1' };
  assert.deepEqual((await s.call('GET', '/api/mailbox', t)).json, { exists: false, canCreate: true });
  assert.equal((await s.call('POST', '/api/mailbox', { ...t, body: {} })).status, 200);
  const box = (await s.call('GET', '/api/mailbox', t)).json;
  assert.equal(box.mailbox.address, 'demo@mirola.test');
  const [acc] = (await s.call('GET', '/api/mail/saved-accounts', t)).json;
  assert.equal(acc.isManaged, true);
  const session = (await s.call('POST', `/api/mail/connect-saved/${acc.id}`, t)).json;
  await s.call('POST', '/__test/mail/deliver', { body: { address: 'demo@mirola.test', folder: 'Arşiv/2024', subject: 'Eski', textBody: 'x' } });
  const folders = (await s.call('GET', `/api/mail/folders/${session.id}`, t)).json;
  assert.deepEqual(folders.find((f) => f.name === 'Arşiv/2024'), { name: 'Arşiv/2024', totalCount: 1, unreadCount: 1 });
  const page = (await s.call('GET', `/api/mail/messages/${session.id}?folder=${encodeURIComponent('Arşiv/2024')}&page=1&pageSize=50`, t)).json;
  const detail = await s.call('GET', `/api/mail/message/${session.id}/${encodeURIComponent('Arşiv/2024')}/${page.messages[0].uniqueId}`, t);
  assert.deepEqual([detail.status, detail.json.subject, detail.json.isRead], [200, 'Eski', true]);
  await s.call('POST', `/api/mail/send/${session.id}`, { ...t, body: { to: 'a@x', subject: 'K', body: '<b>x</b>', isHtml: true } });
  assert.deepEqual((await s.call('GET', '/__test/mail/sent')).json.map((x) => [x.from, x.to, x.isHtml]), [['demo@mirola.test', 'a@x', true]]);
  await s.call('POST', '/__test/mail/expire', { body: {} });
  const gone = await s.call('GET', `/api/mail/folders/${session.id}`, t);
  assert.deepEqual([gone.status, gone.json.error], [404, 'Oturum bulunamadı']);
});

test('an external account connects only with its credentials and can be made to fail', async () => {
  await s.call('POST', '/__test/reset');
  const t = { token: 'tok-1' };
  await s.call('POST', '/__test/mail/external', { body: { host: 'imap.dis.test', username: 'ali', password: 'pw' } });
  const form = { type: 0, host: 'imap.dis.test', port: 993, username: 'ali', email: 'ali@dis.test', useSsl: true, smtpPort: 587 };
  assert.equal((await s.call('POST', '/api/mail/connect', { ...t, body: { ...form, password: 'no' } })).status, 400);
  const ok = await s.call('POST', '/api/mail/connect', { ...t, body: { ...form, password: 'pw' } });
  assert.equal(ok.json.email, 'ali@dis.test');
  const [acc] = (await s.call('GET', '/api/mail/saved-accounts', t)).json;
  await s.call('POST', '/__test/mail/fail', { body: { email: 'ali@dis.test' } });
  assert.equal((await s.call('POST', `/api/mail/connect-saved/${acc.id}`, t)).status, 502);
  assert.equal((await s.call('GET', '/api/mail/sessions', { token: 'tok-2' })).json.length, 0);
});
