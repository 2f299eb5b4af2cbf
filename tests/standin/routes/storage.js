'use strict';
// The user's cloud storage: folders, files (numeric `id`, text `fileId`),
// trash and quota, kept per owner (a signed-in user, or for the device agent's
// tests any bearer token of its own: see ownerKey in lib/session.js). Every
// listed account starts with a "Belgeler" folder and one note file; the demo
// account has more (lib/demo.js). Downloads honour "Range: bytes=N-" with 206
// and Content-Range; the preview reads the token from ?token=. Scripted
// answers (429 with Retry-After, 401, 404, …) come from /__test/fault.
//
// Test controls:
// - PUT /__test/storage/:token/files/:id {name, base64} stores a file for a
//   token; GET /__test/storage/:token lists its files with their SHA-256 and
//   bytes in base64 (null for a file over 64 MiB), each with the query and
//   part headers it came with.
// - POST /__test/storage/file {username, name, folderId?, contentType?, base64? | size?,
//   ignoreRange?, wrongStart?, cutAfter?, throttle?, answerType?} adds a file
//   (or, with fileId, changes one: new bytes, new controls) → {id, fileId, size, sha256}.
//   `size` makes that many bytes of a fixed pattern; `ignoreRange` answers 200
//   in full to a Range; `wrongStart` answers a 206 starting that many bytes
//   early; `cutAfter` hangs up after that many body bytes (once, with `times`
//   the number of cut answers); `throttle` sends at most that many bytes a second;
//   `answerType` is the Content-Type its download, view and preview answer
//   instead of the listed one (a file listed as a PDF that answers text/html);
//   `cacheable` makes its download and preview answers say that any cache may
//   keep them for an hour (Cache-Control, ETag, Last-Modified), as a platform
//   behind a CDN may.
// - POST /__test/storage/walk {username} adds the folder "Yürüyüş" with nested
//   folders and hostile names → {folderId}.
// - POST /__test/storage/many {username, count} adds the folder "Arşiv" holding
//   `count` files "belge-00001.txt"… and "Çizelge.txt", "ılık.txt", "zeytin.txt",
//   stored in a shuffled order → {folderId}.
const { send } = require('../lib/http');
const blobs = require('../lib/blobs');
const { stored } = blobs;
const { boundaryOf, hashingParser } = require('../lib/multipart');
const { ACCOUNTS, ownerKey, requireUser, tokenOf, userOf } = require('../lib/session');
const demo = require('../lib/demo');
const { mediaOwner } = require('./watchparty');

const BASE = {
  folders: [{ id: 4, name: 'Belgeler', parentId: null }],
  files: [{ id: 11, name: 'Notlar-özet.txt', folderId: 4, contentType: 'text/plain', text: 'Özet' }],
};
const TOTAL_BYTES = 5 * 1024 ** 3;
const LISTED_BYTES = 64 * 1024 * 1024;
const now = () => new Date().toISOString();

// A new file; its fileId is "f<id>", or the id's digits for an upload (the
// device agent names its files by the number it was given). `fields` hold its
// bytes as `data`, or as an already stored `blob` and `size`.
function newFile(home, { data, ...fields }, { plainId = false } = {}) {
  const id = home.nextFile++;
  const f = stored({ id, fileId: plainId ? String(id) : `f${id}`, folderId: null, contentType: 'application/octet-stream', createdAt: now(), controls: {}, ...fields },
    fields.blob ? undefined : data || Buffer.alloc(0));
  home.files.set(f.fileId, f);
  return f;
}

// Each listed account numbers new files in a million of its own (demo from
// 1000), so that a file another account shared never bears the id of one of
// the receiver's own: file paths name a file by its id alone.
const firstFileOf = (userId) => 1000 + (userId - 1) * 1000000;

function seeded(content, firstFile = 1000) {
  const home = { folders: [], files: new Map(), trash: [], nextFolder: 1000, nextFile: firstFile };
  for (const f of content.folders) home.folders.push({ ...f, createdAt: now() });
  for (const f of content.files)
    home.files.set(String(f.id), stored({ id: f.id, fileId: String(f.id), name: f.name, folderId: f.folderId, contentType: f.contentType,
      createdAt: now(), controls: {} }, Buffer.from(f.text)));
  return home;
}

// A fixed byte pattern of any length, stored, so a test can check every byte:
// byte i is (7i + (i >> 8)) mod 256, which repeats every 64 KiB.
const BLOCK = Buffer.from(Array.from({ length: 65536 }, (_, i) => (i * 7 + (i >> 8)) & 0xff));
function pattern(size) {
  const w = blobs.writer();
  for (let left = size; left > 0; left -= BLOCK.length) w.write(left >= BLOCK.length ? BLOCK : BLOCK.subarray(0, left));
  return w.end();
}

// Sends the file's bytes from `start`, slowed, cut or both as its controls say.
function sendBody(res, status, headers, f, start, controls) {
  const length = f.size - start;
  res.writeHead(status, { 'content-length': String(length), ...headers });
  const cut = controls.cutAfter != null && controls.cuts > 0 ? (controls.cuts--, controls.cutAfter) : Infinity;
  const rate = controls.throttle || 0;
  const step = rate ? Math.max(1, Math.floor(rate / 10)) : 65536;
  const { blob, size } = f;
  let at = 0;
  let closed = false;
  res.on('close', () => (closed = true));
  const pump = () => {
    if (closed) return;
    while (at < length) {
      if (at >= cut) return res.destroy();
      const piece = blobs.read(blob, start + at, start + Math.min(length, at + step, cut));
      at += piece.length;
      const more = res.write(piece);
      if (rate) return setTimeout(pump, 100);
      if (!more) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
}

module.exports = (router) => {
  router.onReset((state, options) => {
    state.storage = new Map();
    for (const a of ACCOUNTS) state.storage.set(`user:${a.id}`, seeded(BASE, firstFileOf(a.id)));
    if (options.demo) {
      const content = { folders: [...BASE.folders, ...demo.storage.folders], files: [...BASE.files, ...demo.storage.files] };
      state.storage.set(`user:${demo.user}`, seeded(content, firstFileOf(demo.user)));
    }
  });

  const homeOf = (state, key) => {
    // A home made on first use (a test's own token) numbers its files from 1, as the device agent's tests expect.
    if (!state.storage.has(key)) state.storage.set(key, { ...seeded({ folders: [], files: [] }), nextFile: 1 });
    return state.storage.get(key);
  };
  const homeOfToken = (ctx, token) => homeOf(ctx.state, ownerKey(ctx.state, token));
  const homeOfName = (ctx, username) => {
    const a = ctx.state.auth.accounts.find((x) => x.username === username);
    return a ? homeOf(ctx.state, `user:${a.id}`) : null;
  };
  // The signed-in caller's home, or null after a 401.
  const myHome = (ctx) => {
    const user = requireUser(ctx);
    return user ? homeOf(ctx.state, `user:${user.id}`) : null;
  };
  // A file by its text fileId, or by its numeric id as the device agent names it.
  const fileOf = (home, key) => home.files.get(key) || [...home.files.values()].find((f) => String(f.id) === key);
  const folderOf = (home, id) => home.folders.find((f) => String(f.id) === String(id));
  const fileItem = (f) => ({ type: 'file', id: f.id, fileId: f.fileId, name: f.name, size: f.size, contentType: f.contentType, createdAt: f.createdAt });
  const folderItem = (f) => ({ type: 'folder', id: f.id, name: f.name, createdAt: f.createdAt });
  const inside = (home, folderId) => {
    const ids = new Set([folderId]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const f of home.folders) if (ids.has(f.parentId) && !ids.has(f.id)) ids.add(f.id), (grew = true);
    }
    return ids;
  };

  router.route('PUT', '/__test/storage/:token/files/:id', (ctx) => {
    const b = ctx.json();
    const home = homeOfToken(ctx, ctx.params.token);
    home.files.set(ctx.params.id, stored({ id: Number(ctx.params.id) || home.nextFile++, fileId: ctx.params.id, name: b.name, folderId: null,
      contentType: 'application/octet-stream', createdAt: now(), controls: {} }, Buffer.from(b.base64 || '', 'base64')));
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/__test/storage/:token', (ctx) => {
    const files = [...homeOfToken(ctx, ctx.params.token).files.values()].map((f) => ({
      id: f.fileId, name: f.name, size: f.size, sha256: f.blob,
      base64: f.size > LISTED_BYTES ? null : f.data.toString('base64'),
      query: f.query || '', partCount: f.partCount, partHeaders: f.partHeaders || [],
    }));
    send(ctx.res, 200, { files });
  });

  router.route('POST', '/__test/storage/file', (ctx) => {
    const b = ctx.json();
    const home = homeOfName(ctx, b.username || 'demo');
    if (!home) return send(ctx.res, 404, { error: 'no such account' });
    const bytes = b.base64 != null ? { blob: blobs.put(Buffer.from(b.base64, 'base64')) } : b.size != null ? { blob: pattern(b.size).hash } : null;
    if (bytes) bytes.size = blobs.size(bytes.blob);
    let f = b.fileId && fileOf(home, b.fileId);
    if (!f) f = newFile(home, { name: b.name, folderId: b.folderId ?? null, ...(bytes || {}), ...(b.contentType ? { contentType: b.contentType } : {}) });
    else if (bytes) Object.assign(f, bytes);
    for (const k of ['ignoreRange', 'wrongStart', 'cutAfter', 'throttle', 'answerType', 'cacheable']) if (k in b) f.controls[k] = b[k];
    if ('cutAfter' in b) f.controls.cuts = b.times || 1;
    send(ctx.res, 200, { id: f.id, fileId: f.fileId, size: f.size, sha256: f.blob });
  });

  router.route('POST', '/__test/storage/walk', (ctx) => {
    const home = homeOfName(ctx, ctx.json().username || 'demo');
    if (!home) return send(ctx.res, 404, { error: 'no such account' });
    const folder = (name, parentId) => {
      const f = { id: home.nextFolder++, name, parentId, createdAt: now() };
      home.folders.push(f);
      return f.id;
    };
    const file = (name, folderId, text) => newFile(home, { name, folderId, data: Buffer.from(text) });
    const root = folder('Yürüyüş', null);
    const dots = folder('..', root);
    const deep = folder('alt', dots);
    file('../../.bashrc', root, 'bashrc');
    file('a\\b.txt', root, 'ters bölü');
    file('a/b', root, 'a/b');
    file('a_b', root, 'a_b');
    file('..', dots, 'iki nokta');
    file('derin.txt', deep, 'derin');
    send(ctx.res, 200, { folderId: root });
  });

  router.route('POST', '/__test/storage/many', (ctx) => {
    const b = ctx.json();
    const home = homeOfName(ctx, b.username || 'demo');
    if (!home) return send(ctx.res, 404, { error: 'no such account' });
    const folderId = home.nextFolder++;
    home.folders.push({ id: folderId, name: 'Arşiv', parentId: null, createdAt: now() });
    const names = [...Array.from({ length: b.count }, (_, i) => `belge-${String(i + 1).padStart(5, '0')}.txt`), 'Çizelge.txt', 'ılık.txt', 'zeytin.txt'];
    for (let i = names.length - 1; i > 0; i--) {
      const j = (i * 7919) % (i + 1);
      [names[i], names[j]] = [names[j], names[i]];
    }
    for (const name of names) newFile(home, { name, folderId, contentType: 'text/plain', data: Buffer.from(name) });
    send(ctx.res, 200, { folderId });
  });

  // ?q= (Turkish case-insensitive part of the name), ?limit= (20): folders and files.
  router.route('GET', '/api/storage/search', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const q = (ctx.url.searchParams.get('q') || '').toLocaleLowerCase('tr-TR');
    const limit = Number(ctx.url.searchParams.get('limit')) || 20;
    const pathOf = (id) => (id === null || !folderOf(home, id) ? '' : `${pathOf(folderOf(home, id).parentId)}/${folderOf(home, id).name}`);
    const entries = [
      ...[...home.files.values()].map((f) => ({ type: 'file', id: f.id, fileId: f.fileId, name: f.name,
        contentType: f.contentType, folderPath: pathOf(f.folderId) || '/', parentFolderId: f.folderId })),
      ...home.folders.map((f) => ({ type: 'folder', id: f.id, name: f.name,
        parentFolderName: f.parentId === null ? null : folderOf(home, f.parentId).name, parentFolderId: f.parentId })),
    ];
    const results = entries.filter((e) => e.name.toLocaleLowerCase('tr-TR').includes(q));
    send(ctx.res, 200, { results: results.slice(0, limit) });
  });

  router.route('GET', '/api/storage/items', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const raw = ctx.url.searchParams.get('folderId');
    const id = raw == null ? null : Number(raw);
    if (id !== null && !folderOf(home, id)) return send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    const breadcrumb = [];
    for (let f = id === null ? null : folderOf(home, id); f; f = f.parentId === null ? null : folderOf(home, f.parentId))
      breadcrumb.unshift({ id: f.id, name: f.name });
    const items = [
      ...home.folders.filter((f) => f.parentId === id).map(folderItem),
      ...[...home.files.values()].filter((f) => f.folderId === id).map(fileItem),
    ];
    send(ctx.res, 200, { items, breadcrumb });
  });

  router.route('GET', '/api/storage/folders/all', (ctx) => {
    const home = myHome(ctx);
    if (home) send(ctx.res, 200, home.folders.map((f) => ({ id: f.id, name: f.name, parentId: f.parentId, createdAt: f.createdAt })));
  });

  router.route('POST', '/api/storage/folders', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const { name, parentId = null } = ctx.json();
    if (!name) return send(ctx.res, 400, { error: 'Ad gerekli' });
    if (parentId !== null && !folderOf(home, parentId)) return send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    const f = { id: home.nextFolder++, name, parentId, createdAt: now() };
    home.folders.push(f);
    send(ctx.res, 200, { ok: true, folder: folderItem(f) });
  });

  router.route('PUT', '/api/storage/folders/:id/rename', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const f = folderOf(home, ctx.params.id);
    if (!f) return send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    f.name = ctx.json().newName;
    send(ctx.res, 200, { ok: true });
  });

  router.route('DELETE', '/api/storage/folders/:id', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const f = folderOf(home, ctx.params.id);
    if (!f) return send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    const ids = inside(home, f.id);
    const folders = home.folders.filter((x) => ids.has(x.id));
    const files = [...home.files.values()].filter((x) => ids.has(x.folderId));
    home.folders = home.folders.filter((x) => !ids.has(x.id));
    for (const x of files) home.files.delete(x.fileId);
    home.trash.push({ type: 'folder', id: f.id, name: f.name, deletedAt: now(), folders, files });
    send(ctx.res, 200, { ok: true });
  });

  router.route('PUT', '/api/storage/files/:fileId/rename', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const f = home.files.get(ctx.params.fileId);
    if (!f) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    f.name = ctx.json().newName;
    send(ctx.res, 200, { ok: true });
  });

  router.route('DELETE', '/api/storage/files/:fileId', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const f = home.files.get(ctx.params.fileId);
    if (!f) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    home.files.delete(f.fileId);
    home.trash.push({ type: 'file', id: f.id, name: f.name, deletedAt: now(), files: [f], folders: [] });
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/api/storage/files/:id/share', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const f = [...home.files.values()].find((x) => String(x.id) === ctx.params.id);
    if (!f) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    const b = ctx.json();
    const code = router.addShareLink(ctx.state, { ownerId: userOf(ctx.req).id, itemId: f.id, password: b.password || '', maxDownloads: b.maxDownloads || 0, expiresAt: b.expiresAt || null });
    send(ctx.res, 200, { share: { url: `https://mirola.test/share/${code}`, maxDownloads: b.maxDownloads ?? null, expiresAt: b.expiresAt ?? null, hasPassword: Boolean(b.password) } });
  });

  router.route('GET', '/api/storage/trash', (ctx) => {
    const home = myHome(ctx);
    if (home) send(ctx.res, 200, { items: home.trash.map(({ type, id, name, deletedAt }) => ({ type, id, name, deletedAt })) });
  });

  const trashEntry = (home, type, id) => home.trash.findIndex((t) => t.type === type && String(t.id) === String(id));
  router.route('POST', '/api/storage/trash/restore', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const { type, id } = ctx.json();
    const at = trashEntry(home, type, id);
    if (at < 0) return send(ctx.res, 404, { error: 'Çöpte yok' });
    const [t] = home.trash.splice(at, 1);
    home.folders.push(...t.folders);
    for (const f of t.files) home.files.set(f.fileId, f);
    send(ctx.res, 200, { ok: true });
  });

  router.route('DELETE', '/api/storage/trash/:type/:id', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const at = trashEntry(home, ctx.params.type, ctx.params.id);
    if (at < 0) return send(ctx.res, 404, { error: 'Çöpte yok' });
    home.trash.splice(at, 1);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/storage/quota', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    const usedBytes = [...home.files.values()].reduce((n, f) => n + f.size, 0);
    send(ctx.res, 200, { usedBytes, totalBytes: TOTAL_BYTES, usedPercentage: (usedBytes / TOTAL_BYTES) * 100,
      folderCount: home.folders.length, fileCount: home.files.size });
  });

  // Read as it arrives, so a body of any size passes: the file part's bytes
  // go to the blob store as they come.
  router.streamRoute('POST', '/api/storage/upload', async (ctx) => {
    const { req, res, url } = ctx;
    const fault = router.takeFault(req.method, url, req.headers);
    const boundary = boundaryOf(req.headers['content-type']);
    const got = [];
    const parser = boundary && !fault ? hashingParser(boundary, 4096, (p) => got.push(p), { store: true }) : null;
    let broken = false;
    for await (const chunk of req) {
      if (!parser || broken) continue;
      try {
        parser.write(chunk);
      } catch {
        broken = true;
        parser.abort();
      }
    }
    if (parser && !parser.done) parser.abort();
    if (fault) return router.applyFault(fault, req, res);
    const file = parser && parser.done && !broken && got.find((p) => p.name === 'file');
    if (!file) return send(res, 400, { error: 'file part missing' });
    const home = homeOfToken(ctx, tokenOf(req));
    const folderId = url.searchParams.has('folderId') ? Number(url.searchParams.get('folderId')) : null;
    const f = newFile(home, { name: file.filename, folderId, contentType: file.contentType || 'application/octet-stream',
      blob: file.blob, size: file.size, query: url.search, partCount: got.length, partHeaders: file.headers }, { plainId: true });
    send(res, 200, { file: { id: f.id, name: file.filename, size: file.size } });
  });

  const answerType = (f) => f.controls.answerType || f.contentType;
  const cacheHeaders = (f) => ({ 'cache-control': 'public, max-age=3600', etag: `"${f.blob}"`, 'last-modified': new Date(f.createdAt).toUTCString() });

  // The file's bytes, from a Range start with 206 when asked.
  function sendRanged(ctx, f) {
    const c = f.controls;
    const range = /^bytes=(\d+)-$/.exec(ctx.req.headers.range || '');
    const type = { 'content-type': answerType(f), 'accept-ranges': 'bytes', ...(c.cacheable ? cacheHeaders(f) : {}) };
    if (!range || c.ignoreRange) return sendBody(ctx.res, 200, type, f, 0, c);
    const asked = Number(range[1]);
    if (asked >= f.size) return send(ctx.res, 416, { error: 'Range Not Satisfiable' }, { 'content-range': `bytes */${f.size}` });
    const start = Math.max(0, asked - (c.wrongStart || 0));
    sendBody(ctx.res, 206, { ...type, 'content-range': `bytes ${start}-${f.size - 1}/${f.size}` }, f, start, c);
  }

  router.route('GET', '/api/storage/download/:fileId', (ctx) => {
    const user = userOf(ctx.req);
    const f = fileOf(homeOfToken(ctx, tokenOf(ctx.req)), ctx.params.fileId) || (user && router.sharedFileFor(ctx.state, user, ctx.params.fileId));
    if (!f) return send(ctx.res, 404, { error: 'Not found' });
    sendRanged(ctx, f);
  });

  router.route('GET', '/api/storage/view/:fileId', (ctx) => {
    const home = myHome(ctx);
    if (!home) return;
    // A friend's file shared for viewing shows too (the shared-with-me preview).
    const f = home.files.get(ctx.params.fileId) || router.sharedFileFor(ctx.state, userOf(ctx.req), ctx.params.fileId, 'canView');
    if (!f) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    sendBody(ctx.res, 200, { 'content-type': answerType(f) }, f, 0, {});
  });

  // Image, video and audio elements send no header: the token is in ?token=,
  // or a watch-party member's in ?wpToken=. Range as for downloads.
  router.route('GET', '/api/storage/preview/:fileId', (ctx) => {
    const token = ctx.url.searchParams.get('token') || '';
    const user = userOf({ ...ctx.req, headers: { authorization: `Bearer ${token}` }, url: '/', router: ctx.req.router });
    const owner = user ? `user:${user.id}` : mediaOwner(ctx.state, ctx.url.searchParams.get('wpToken'), ctx.params.fileId);
    if (!owner) return send(ctx.res, 401, { error: 'Unauthorized' });
    const f = homeOf(ctx.state, owner).files.get(ctx.params.fileId);
    if (!f) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    sendRanged(ctx, f);
  });
};
