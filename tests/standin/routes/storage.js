'use strict';
// The user's cloud storage: folders and files kept per owner (a signed-in
// user, or for the device agent's tests any bearer token of its own: see
// ownerKey in lib/session.js), searched by the top bar, uploaded as multipart
// and downloaded by id. Upload answers {file: {id, name, size}}; scripted
// answers come from /__test/fault. Every listed account starts with a
// "Belgeler" folder and one note file; the demo account has more (lib/demo.js).
// Test controls: PUT /__test/storage/:token/files/:id {name, base64} stores a
// file; GET /__test/storage/:token lists the files with their bytes in base64,
// each with the query and part headers it came with.
const { send } = require('../lib/http');
const { parts } = require('../lib/multipart');
const { ACCOUNTS, ownerKey, requireUser, tokenOf } = require('../lib/session');
const demo = require('../lib/demo');

const BASE = {
  folders: [{ id: 4, name: 'Belgeler', parentId: null }],
  files: [{ id: 11, name: 'Notlar-özet.txt', folderId: 4, contentType: 'text/plain', text: 'Özet' }],
};

function seeded(content) {
  const files = new Map();
  for (const f of content.files) {
    files.set(String(f.id), { id: String(f.id), name: f.name, folderId: f.folderId, contentType: f.contentType,
      data: Buffer.from(f.text) });
  }
  return { folders: content.folders.map((f) => ({ ...f })), files };
}

module.exports = (router) => {
  router.onReset((state, options) => {
    state.storage = new Map();
    for (const a of ACCOUNTS) state.storage.set(`user:${a.id}`, seeded(BASE));
    if (options.demo) {
      const d = seeded({ folders: [...BASE.folders, ...demo.storage.folders], files: [...BASE.files, ...demo.storage.files] });
      state.storage.set(`user:${demo.user}`, d);
    }
  });

  const homeOf = (state, key) => {
    if (!state.storage.has(key)) state.storage.set(key, { folders: [], files: new Map() });
    return state.storage.get(key);
  };
  const homeOfToken = (ctx, token) => homeOf(ctx.state, ownerKey(ctx.state, token));
  const nextId = (home) => String(Math.max(0, ...[...home.files.keys()].map(Number)) + 1);

  router.route('PUT', '/__test/storage/:token/files/:id', (ctx) => {
    const b = ctx.json();
    homeOfToken(ctx, ctx.params.token).files.set(ctx.params.id,
      { id: ctx.params.id, name: b.name, folderId: null, data: Buffer.from(b.base64 || '', 'base64') });
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/__test/storage/:token', (ctx) => {
    const files = [...homeOfToken(ctx, ctx.params.token).files.values()].map((f) => ({
      id: f.id, name: f.name, size: f.data.length, base64: f.data.toString('base64'),
      query: f.query || '', partCount: f.partCount, partHeaders: f.partHeaders || [],
    }));
    send(ctx.res, 200, { files });
  });

  // ?q= (Turkish case-insensitive part of the name), ?limit= (20): folders and files.
  router.route('GET', '/api/storage/search', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const home = homeOf(ctx.state, `user:${user.id}`);
    const q = (ctx.url.searchParams.get('q') || '').toLocaleLowerCase('tr-TR');
    const limit = Number(ctx.url.searchParams.get('limit')) || 20;
    const folder = (id) => home.folders.find((f) => f.id === id);
    const pathOf = (id) => (id === null ? '' : `${pathOf(folder(id).parentId)}/${folder(id).name}`);
    const entries = [
      ...[...home.files.values()].map((f) => ({ type: 'file', id: Number(f.id), fileId: Number(f.id), name: f.name,
        contentType: f.contentType || 'application/octet-stream', folderPath: pathOf(f.folderId) || '/', parentFolderId: f.folderId })),
      ...home.folders.map((f) => ({ type: 'folder', id: f.id, name: f.name,
        parentFolderName: f.parentId === null ? null : folder(f.parentId).name, parentFolderId: f.parentId })),
    ];
    const results = entries.filter((e) => e.name.toLocaleLowerCase('tr-TR').includes(q));
    send(ctx.res, 200, { results: results.slice(0, limit) });
  });

  router.route('POST', '/api/storage/upload', (ctx) => {
    const got = parts(ctx.req.headers['content-type'], ctx.body);
    const file = got && got.find((p) => p.name === 'file');
    if (!file) return send(ctx.res, 400, { error: 'file part missing' });
    const home = homeOfToken(ctx, tokenOf(ctx.req));
    const id = nextId(home);
    home.files.set(id, { id, name: file.filename, folderId: null, contentType: file.contentType, data: file.data,
      query: ctx.url.search, partCount: got.length, partHeaders: file.headers });
    send(ctx.res, 200, { file: { id: Number(id), name: file.filename, size: file.data.length } });
  });

  router.route('GET', '/api/storage/download/:id', (ctx) => {
    const f = homeOfToken(ctx, tokenOf(ctx.req)).files.get(ctx.params.id);
    if (!f) return send(ctx.res, 404, { error: 'Not found' });
    send(ctx.res, 200, f.data, { 'content-type': 'application/octet-stream' });
  });
};
