'use strict';
// Notes: each user's notes, folders, pictures and reminders, the Telegram
// link of the reminder bot, and the visit tracking of the program.
// Test controls:
//   POST /__test/notes/telegram {user?, code, username?} the code that
//     verify-code accepts for that user (user 1 unless given).
//   GET /__test/notes/images the pictures received: {id, noteId, fileName,
//     contentType, size, sha256}.
//   GET /__test/notes/visits the visit and leave calls: {kind, userId}.
const crypto = require('crypto');
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');
const { parts } = require('../lib/multipart');
const demo = require('../lib/demo');

const now = () => new Date().toISOString();

module.exports = (router) => {
  router.onReset((state, options) => {
    state.notes = { items: [], folders: [], images: [], reminders: [], telegram: new Map(), visits: [], next: 1000 };
    if (!options.demo) return;
    const at = now();
    for (const n of demo.notes) {
      state.notes.items.push({ folderId: null, reminderCount: 0, createdAt: at, updatedAt: at, archived: false, ...n, userId: demo.user });
    }
  });

  const N = (ctx) => ctx.state.notes;
  const withCount = (ctx, { userId, archived, ...n }) => ({ ...n, reminderCount: N(ctx).reminders.filter((r) => r.noteId === n.id).length });
  const listOf = (ctx, user, test) => N(ctx).items.filter((n) => n.userId === user.id && test(n)).map((n) => withCount(ctx, n));
  const noteOf = (ctx, user) => {
    const n = N(ctx).items.find((x) => x.userId === user.id && String(x.id) === ctx.params.id);
    if (!n) send(ctx.res, 404, { error: 'Not bulunamadı' });
    return n;
  };
  const folderOf = (ctx, user) => {
    const f = N(ctx).folders.find((x) => x.userId === user.id && String(x.id) === ctx.params.id);
    if (!f) send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    return f;
  };
  const publicFolder = (ctx, { userId, ...f }) => ({ ...f, noteCount: N(ctx).items.filter((n) => n.folderId === f.id && !n.archived).length });
  const telegramOf = (ctx, user) => {
    if (!N(ctx).telegram.has(user.id)) N(ctx).telegram.set(user.id, { isLinked: false, username: '', code: null });
    return N(ctx).telegram.get(user.id);
  };
  // Each handler gets the signed-in user (else the answer is 401).
  const on = (method, path, handler) =>
    router.route(method, path, (ctx) => {
      const user = requireUser(ctx);
      if (user) handler(ctx, user);
    });

  router.route('POST', '/__test/notes/telegram', (ctx) => {
    const b = ctx.json() || {};
    const t = telegramOf(ctx, { id: Number(b.user || 1) });
    Object.assign(t, { code: String(b.code), pendingName: b.username || 'demo_tg' });
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/__test/notes/images', (ctx) => {
    send(ctx.res, 200, N(ctx).images.map(({ data, userId, ...i }) => ({ ...i, size: data.length, sha256: crypto.createHash('sha256').update(data).digest('hex') })));
  });
  router.route('GET', '/__test/notes/visits', (ctx) => send(ctx.res, 200, N(ctx).visits));

  on('GET', '/api/notes', (ctx, user) => send(ctx.res, 200, listOf(ctx, user, (n) => !n.archived)));
  on('GET', '/api/notes/archived', (ctx, user) => send(ctx.res, 200, listOf(ctx, user, (n) => n.archived)));
  on('POST', '/api/notes', (ctx, user) => {
    const b = ctx.json() || {};
    const n = { id: N(ctx).next++, userId: user.id, title: b.title || '', content: b.content || '', color: b.color || '#1a1a2e',
      isPinned: false, archived: false, folderId: null, createdAt: now(), updatedAt: now() };
    N(ctx).items.push(n);
    send(ctx.res, 200, withCount(ctx, n));
  });
  on('GET', '/api/notes/:id', (ctx, user) => {
    const n = noteOf(ctx, user);
    if (!n) return;
    const images = N(ctx).images.filter((i) => i.noteId === n.id).map(({ id, fileName }) => ({ id, fileName }));
    const reminders = N(ctx).reminders.filter((r) => r.noteId === n.id).map(({ noteId, ...r }) => r);
    send(ctx.res, 200, { note: withCount(ctx, n), images, reminders });
  });
  on('PUT', '/api/notes/:id', (ctx, user) => {
    const n = noteOf(ctx, user);
    if (!n) return;
    const b = ctx.json() || {};
    Object.assign(n, { title: b.title ?? n.title, content: b.content ?? n.content, color: b.color ?? n.color, updatedAt: now() });
    send(ctx.res, 200, { ok: true });
  });
  on('DELETE', '/api/notes/:id', (ctx, user) => {
    const n = noteOf(ctx, user);
    if (!n) return;
    N(ctx).items = N(ctx).items.filter((x) => x !== n);
    send(ctx.res, 200, { ok: true });
  });
  for (const [verb, field] of [['pin', 'isPinned'], ['archive', 'archived']]) {
    on('POST', `/api/notes/:id/${verb}`, (ctx, user) => {
      const n = noteOf(ctx, user);
      if (!n) return;
      n[field] = !n[field];
      send(ctx.res, 200, { ok: true });
    });
  }
  on('POST', '/api/notes/:id/move', (ctx, user) => {
    const n = noteOf(ctx, user);
    if (!n) return;
    const folderId = (ctx.json() || {}).folderId ?? null;
    if (folderId !== null && !N(ctx).folders.some((f) => f.userId === user.id && f.id === Number(folderId))) {
      return send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    }
    n.folderId = folderId === null ? null : Number(folderId);
    send(ctx.res, 200, { ok: true });
  });

  on('GET', '/api/notes/folders', (ctx, user) => send(ctx.res, 200, N(ctx).folders.filter((f) => f.userId === user.id).map((f) => publicFolder(ctx, f))));
  on('POST', '/api/notes/folders', (ctx, user) => {
    const b = ctx.json() || {};
    const f = { id: N(ctx).next++, userId: user.id, name: b.name || '', color: b.color || '#6c5ce7' };
    N(ctx).folders.push(f);
    send(ctx.res, 200, { ok: true, id: f.id });
  });
  on('PUT', '/api/notes/folders/:id', (ctx, user) => {
    const f = folderOf(ctx, user);
    if (!f) return;
    const b = ctx.json() || {};
    Object.assign(f, { name: b.name ?? f.name, color: b.color ?? f.color });
    send(ctx.res, 200, { ok: true });
  });
  on('DELETE', '/api/notes/folders/:id', (ctx, user) => {
    const f = folderOf(ctx, user);
    if (!f) return;
    N(ctx).folders = N(ctx).folders.filter((x) => x !== f);
    for (const n of N(ctx).items) if (n.folderId === f.id) n.folderId = null;
    send(ctx.res, 200, { ok: true });
  });
  on('GET', '/api/notes/folders/:id/notes', (ctx, user) => {
    const f = folderOf(ctx, user);
    if (f) send(ctx.res, 200, listOf(ctx, user, (n) => n.folderId === f.id && !n.archived));
  });

  on('POST', '/api/notes/:id/images', (ctx, user) => {
    const n = noteOf(ctx, user);
    if (!n) return;
    const got = parts(ctx.req.headers['content-type'], ctx.body);
    const file = got && got.find((p) => p.name === 'file');
    if (!file) return send(ctx.res, 400, { error: 'Dosya yok' });
    const image = { id: N(ctx).next++, noteId: n.id, userId: user.id, fileName: file.filename || 'resim', contentType: file.contentType || 'application/octet-stream', data: file.data };
    N(ctx).images.push(image);
    send(ctx.res, 200, { id: image.id, fileName: image.fileName });
  });
  on('DELETE', '/api/notes/:id/images/:imageId', (ctx, user) => {
    const n = noteOf(ctx, user);
    if (!n) return;
    const before = N(ctx).images.length;
    N(ctx).images = N(ctx).images.filter((i) => !(i.noteId === n.id && String(i.id) === ctx.params.imageId));
    send(ctx.res, before === N(ctx).images.length ? 404 : 200, { ok: before !== N(ctx).images.length });
  });
  on('GET', '/api/notes/images/:imageId/view', (ctx, user) => {
    const i = N(ctx).images.find((x) => x.userId === user.id && String(x.id) === ctx.params.imageId);
    if (!i) return send(ctx.res, 404, { error: 'Resim bulunamadı' });
    send(ctx.res, 200, i.data, { 'content-type': i.contentType });
  });

  on('POST', '/api/notes/:id/reminders', (ctx, user) => {
    const n = noteOf(ctx, user);
    if (!n) return;
    const b = ctx.json() || {};
    const r = { id: N(ctx).next++, noteId: n.id, reminderType: b.reminderType, channel: b.channel, reminderMessage: b.message,
      remindAt: b.remindAt ?? null, intervalMinutes: b.intervalMinutes ?? null, maxReminders: b.maxReminders ?? null };
    N(ctx).reminders.push(r);
    const { noteId, ...answer } = r;
    send(ctx.res, 200, answer);
  });
  on('DELETE', '/api/notes/reminders/:id', (ctx, user) => {
    const mineIds = new Set(N(ctx).items.filter((n) => n.userId === user.id).map((n) => n.id));
    const before = N(ctx).reminders.length;
    N(ctx).reminders = N(ctx).reminders.filter((r) => !(String(r.id) === ctx.params.id && mineIds.has(r.noteId)));
    send(ctx.res, before === N(ctx).reminders.length ? 404 : 200, { ok: before !== N(ctx).reminders.length });
  });

  on('GET', '/api/notes/telegram/status', (ctx, user) => {
    const t = telegramOf(ctx, user);
    send(ctx.res, 200, { isLinked: t.isLinked, username: t.username, botUrl: 'https://t.me/MirolaNotBot' });
  });
  on('POST', '/api/notes/telegram/verify-code', (ctx, user) => {
    const t = telegramOf(ctx, user);
    if (!t.code || String((ctx.json() || {}).code) !== t.code) return send(ctx.res, 400, { error: 'Kod geçersiz ya da süresi dolmuş' });
    Object.assign(t, { isLinked: true, username: t.pendingName, code: null });
    send(ctx.res, 200, { ok: true });
  });
  on('POST', '/api/notes/telegram/unlink', (ctx, user) => {
    Object.assign(telegramOf(ctx, user), { isLinked: false, username: '' });
    send(ctx.res, 200, { ok: true });
  });
  on('POST', '/api/notes/telegram/test', (ctx, user) => {
    const t = telegramOf(ctx, user);
    send(ctx.res, t.isLinked ? 200 : 400, t.isLinked ? { ok: true } : { error: 'Telegram bağlı değil' });
  });

  for (const kind of ['visit', 'leave']) {
    on('POST', `/api/notes/${kind}`, (ctx, user) => {
      N(ctx).visits.push({ kind, userId: user.id });
      send(ctx.res, 204, '');
    });
  }
};
