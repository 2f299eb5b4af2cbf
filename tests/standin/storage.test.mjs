// Cloud storage and profile pictures as the page and the downloads engine use them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import net from 'node:net';
import { startStandin } from './support.mjs';

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');
const bytes = async (p, token, headers = {}) => {
  const r = await fetch(s.base + p, { headers: { authorization: `Bearer ${token}`, ...headers } });
  return { status: r.status, range: r.headers.get('content-range'), body: Buffer.from(await r.arrayBuffer()) };
};

test('downloads answer a Range with 206 and Content-Range; per-file controls bend it', async () => {
  const token = await s.login('demo', 'demo-pass');
  const file = (await s.call('POST', '/__test/storage/file', { body: { name: 'rapor.pdf', size: 1000 } })).json;
  const whole = await bytes(`/api/storage/download/${file.fileId}`, token);
  assert.deepEqual([whole.status, whole.body.length], [200, 1000]);
  const rest = await bytes(`/api/storage/download/${file.fileId}`, token, { range: 'bytes=400-' });
  assert.deepEqual([rest.status, rest.range], [206, 'bytes 400-999/1000']);
  assert.ok(rest.body.equals(whole.body.subarray(400)));
  assert.equal((await bytes(`/api/storage/download/${file.fileId}`, token, { range: 'bytes=1000-' })).status, 416);

  const cases = [
    [{ ignoreRange: true }, 200, null, 1000],
    [{ ignoreRange: false, wrongStart: 100 }, 206, 'bytes 300-999/1000', 700],
  ];
  for (const [controls, status, range, length] of cases) {
    await s.call('POST', '/__test/storage/file', { body: { fileId: file.fileId, ...controls } });
    const r = await bytes(`/api/storage/download/${file.fileId}`, token, { range: 'bytes=400-' });
    assert.deepEqual([r.status, r.range, r.body.length], [status, range, length], JSON.stringify(controls));
  }
  await s.call('POST', '/__test/storage/file', { body: { fileId: file.fileId, wrongStart: 0, cutAfter: 300 } });
  await assert.rejects(bytes(`/api/storage/download/${file.fileId}`, token));
  assert.equal((await bytes(`/api/storage/download/${file.fileId}`, token)).body.length, 1000, 'one cut only');
  assert.equal((await bytes(`/api/storage/download/${file.fileId}`, 'tok-2')).status, 404, 'another user sees nothing');
});

test('answerType makes the download, view and preview answer another type than the listing', async () => {
  const token = await s.login('demo', 'demo-pass');
  const file = (await s.call('POST', '/__test/storage/file', { body: { name: 'fatura.pdf', contentType: 'application/pdf', base64: '', answerType: 'text/html' } })).json;
  const listed = (await s.call('GET', '/api/storage/items', { token })).json.items.find((i) => i.fileId === file.fileId);
  assert.equal(listed.contentType, 'application/pdf');
  for (const p of [`/api/storage/download/${file.fileId}`, `/api/storage/view/${file.fileId}`, `/api/storage/preview/${file.fileId}?token=${token}`]) {
    const r = await fetch(s.base + p, { headers: { authorization: `Bearer ${token}` } });
    assert.deepEqual([r.status, r.headers.get('content-type')], [200, 'text/html'], p);
  }
});

test('cacheable makes the download and preview answers keepable by any cache; without it they say nothing of caching', async () => {
  const token = await s.login('demo', 'demo-pass');
  const file = (await s.call('POST', '/__test/storage/file', { body: { name: 'ses.wav', contentType: 'audio/wav', base64: 'UklGRg==' } })).json;
  const heads = async () => {
    const out = [];
    for (const [p, range] of [[`/api/storage/download/${file.fileId}`], [`/api/storage/preview/${file.fileId}?token=${token}`, 'bytes=2-']]) {
      const r = await fetch(s.base + p, { headers: { authorization: `Bearer ${token}`, ...(range ? { range } : {}) } });
      await r.arrayBuffer();
      out.push([r.status, r.headers.get('cache-control'), Boolean(r.headers.get('etag')), Boolean(r.headers.get('last-modified'))]);
    }
    return out;
  };
  assert.deepEqual(await heads(), [[200, null, false, false], [206, null, false, false]]);
  await s.call('POST', '/__test/storage/file', { body: { fileId: file.fileId, cacheable: true } });
  assert.deepEqual(await heads(), [[200, 'public, max-age=3600', true, true], [206, 'public, max-age=3600', true, true]]);
});

test('folders, files and trash per user; the walk fixture; the preview reads ?token=', async () => {
  const token = await s.login('demo', 'demo-pass');
  const made = await s.call('POST', '/api/storage/folders', { token, body: { name: 'Yeni' } });
  const up = new FormData();
  up.append('file', new Blob(['merhaba'], { type: 'text/plain' }), 'selam.txt');
  const sent = await fetch(`${s.base}/api/storage/upload?folderId=${made.json.folder.id}`, { method: 'POST', headers: { authorization: `Bearer ${token}` }, body: up });
  assert.equal(sent.status, 200);
  const inFolder = await s.call('GET', `/api/storage/items?folderId=${made.json.folder.id}`, { token });
  const [item] = inFolder.json.items;
  assert.deepEqual([item.type, item.name, item.size, typeof item.id, typeof item.fileId], ['file', 'selam.txt', 7, 'number', 'string']);
  assert.deepEqual(inFolder.json.breadcrumb, [{ id: made.json.folder.id, name: 'Yeni' }]);
  assert.deepEqual((await s.call('GET', '/api/storage/items', { token: 'tok-2' })).json.items.map((i) => i.name), ['Belgeler']);

  const preview = `/api/storage/preview/${item.fileId}`;
  assert.equal((await fetch(`${s.base}${preview}?token=${token}`)).status, 200);
  assert.equal((await fetch(`${s.base}${preview}?token=nobody`)).status, 401);

  assert.equal((await s.call('DELETE', `/api/storage/folders/${made.json.folder.id}`, { token })).status, 200);
  assert.deepEqual((await s.call('GET', '/api/storage/trash', { token })).json.items.map((t) => [t.type, t.name]), [['folder', 'Yeni']]);
  await s.call('POST', '/api/storage/trash/restore', { token, body: { type: 'folder', id: made.json.folder.id } });
  assert.equal((await s.call('GET', `/api/storage/items?folderId=${made.json.folder.id}`, { token })).json.items.length, 1);
  const quota = (await s.call('GET', '/api/storage/quota', { token })).json;
  assert.ok(quota.usedBytes > 0 && quota.totalBytes > quota.usedBytes && quota.fileCount >= 2);

  const walk = (await s.call('POST', '/__test/storage/walk', { body: { username: 'demo' } })).json;
  const top = (await s.call('GET', `/api/storage/items?folderId=${walk.folderId}`, { token })).json.items.map((i) => i.name);
  assert.deepEqual(top, ['..', '../../.bashrc', 'a\\b.txt', 'a/b', 'a_b']);
});

test('uploads are read as they arrive: a file above 64 MiB is listed by size and hash, faults still apply', async () => {
  const token = await s.login('demo', 'demo-pass');
  const up = (body, type) =>
    fetch(`${s.base}/api/storage/upload`, { method: 'POST', headers: { authorization: `Bearer ${token}`, ...(type ? { 'content-type': type } : {}) }, body });
  const form = (data, name) => {
    const f = new FormData();
    f.append('file', new Blob([data]), name);
    return f;
  };
  const big = crypto.randomBytes(64 * 1024 * 1024 + 1);
  const small = Buffer.from('küçük');
  for (const [data, name] of [[small, 'küçük.txt'], [big, 'büyük.bin']]) assert.equal((await up(form(data, name))).status, 200, name);
  const listed = (await s.call('GET', `/__test/storage/${token}`)).json.files;
  const row = (name) => listed.find((f) => f.name === name);
  assert.deepEqual([row('küçük.txt').size, row('küçük.txt').base64, row('küçük.txt').sha256], [small.length, small.toString('base64'), sha256(small)]);
  assert.deepEqual([row('büyük.bin').size, row('büyük.bin').base64, row('büyük.bin').sha256], [big.length, null, sha256(big)]);

  await s.call('POST', '/__test/fault', { body: { method: 'POST', path: '/api/storage/upload', status: 500, body: { error: 'Kota doldu' } } });
  const failed = await up(form(small, 'x.txt'));
  assert.deepEqual([failed.status, await failed.json()], [500, { error: 'Kota doldu' }]);
  assert.equal((await up('--b\r\nbozuk', 'multipart/form-data; boundary=b')).status, 400);
});

test('a profile picture is uploaded, served without a token, named by /auth/me and deleted', async () => {
  const token = await s.login('demo', 'demo-pass');
  const form = new FormData();
  form.append('file', new Blob(['png'], { type: 'image/png' }), 'a.png');
  const up = await fetch(`${s.base}/api/auth/avatar`, { method: 'POST', headers: { authorization: `Bearer ${token}` }, body: form });
  const { avatarFileId } = await up.json();
  assert.equal((await s.call('GET', '/api/auth/me', { token })).json.avatarFileId, avatarFileId);
  const img = await fetch(`${s.base}/api/auth/avatar/${avatarFileId}`);
  assert.deepEqual([img.status, img.headers.get('content-type'), await img.text()], [200, 'image/png', 'png']);
  await s.call('DELETE', '/api/auth/avatar', { token });
  assert.equal((await s.call('GET', '/api/auth/me', { token })).json.avatarFileId, null);
  assert.equal((await fetch(`${s.base}/api/auth/avatar/${avatarFileId}`)).status, 404);
});

test('a request body broken off midway ends only that request', async () => {
  const { port } = new URL(s.base);
  await new Promise((resolve) => {
    const c = net.connect(Number(port), '127.0.0.1', () => {
      c.write('POST /api/storage/folders HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{"na');
      setTimeout(() => (c.destroy(), resolve()), 100);
    });
  });
  await new Promise((r) => setTimeout(r, 100));
  assert.equal((await fetch(s.base + '/api/storage/quota')).status, 401, 'the stand-in still answers');
});

test("a friend's shared file: viewing needs canView, downloading canDownload; other users get neither", async () => {
  // Fresh homes: file ids count per account, so another test's files of demo could bear the same id.
  await s.call('POST', '/__test/reset');
  const file = (await s.call('POST', '/__test/storage/file', { body: { username: 'ayse', name: 'sayfa.html', contentType: 'text/html', base64: Buffer.from('<p>x</p>').toString('base64') } })).json;
  const status = async (p, token) => (await fetch(s.base + p, { headers: { authorization: `Bearer ${token}` } })).status;
  const rights = async () => {
    const out = [];
    for (const token of ['tok-1', 'tok-3']) for (const p of ['view', 'download']) out.push(await status(`/api/storage/${p}/${file.fileId}`, token));
    return out;
  };
  assert.deepEqual(await rights(), [404, 404, 404, 404]);
  const share = (canDownload) => s.call('POST', '/api/friend-shares', { token: 'tok-2', body: { itemType: 'file', fileId: file.id, friendIds: [1], canView: true, canDownload } });
  assert.equal((await share(false)).status, 200);
  assert.deepEqual(await rights(), [200, 404, 404, 404]);
  assert.equal((await share(true)).status, 200);
  assert.deepEqual(await rights(), [200, 200, 404, 404]);
});
