'use strict';
// Mail: each user's managed mailbox (missing with canCreate until POST
// /api/mailbox), saved accounts, mail sessions and mail stores by address
// with role folders (one folder name holds "/"). External accounts connect
// only with the credentials a test set for them.
//
// Test controls:
//   POST /__test/mail/external {email, host, username, password}: an external account a connect may use
//   POST /__test/mail/deliver {address, from: {name, email}, subject, textBody?, htmlBody?, folder?, messageId?, isRead?, count?}
//   POST /__test/mail/expire {sessionId?}: ends one session, or every one (later calls fail with "Oturum bulunamadı")
//   POST /__test/mail/fail {email, on}: connects of that saved account fail
//   GET  /__test/mail/sent: every recorded send
const crypto = require('crypto');
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');

const FOLDERS = [
  { name: 'INBOX', isInbox: true }, { name: 'Sent', isSent: true }, { name: 'Drafts', isDrafts: true },
  { name: 'Junk', isSpam: true }, { name: 'Trash', isTrash: true }, { name: 'Arşiv/2024' }, { name: 'Projeler' },
];

module.exports = (router) => {
  router.onReset((state) => {
    state.mail = { users: new Map(), stores: new Map(), sessions: new Map(), external: [], failing: new Set(), sent: [], nextId: 1 };
  });

  const m = (ctx) => ctx.state.mail;
  function userOf(ctx) {
    const user = requireUser(ctx);
    if (!user) return null;
    if (!m(ctx).users.has(user.id)) m(ctx).users.set(user.id, { mailbox: null, accounts: [] });
    return { user, data: m(ctx).users.get(user.id) };
  }
  const storeOf = (ctx, address) => {
    const key = String(address).toLowerCase();
    if (!m(ctx).stores.has(key)) m(ctx).stores.set(key, { messages: [] });
    return m(ctx).stores.get(key);
  };
  function deliver(ctx, address, fields) {
    const n = m(ctx).nextId++;
    const msg = {
      uniqueId: String(n), id: n, messageId: fields.messageId || `<m${n}@mirola.test>`, folder: fields.folder || 'INBOX',
      from: fields.from || { name: '', email: '' }, subject: fields.subject || '', date: fields.date || new Date().toISOString(),
      isRead: Boolean(fields.isRead), hasAttachments: Boolean(fields.attachments && fields.attachments.length),
      htmlBody: fields.htmlBody || '', textBody: fields.textBody || '', attachments: fields.attachments || [],
    };
    storeOf(ctx, address).messages.push(msg);
    return msg;
  }
  const summary = ({ htmlBody, textBody, attachments, folder, ...rest }) => rest;
  function newSession(ctx, userId, email) {
    const s = { id: crypto.randomUUID(), email, userId };
    m(ctx).sessions.set(s.id, s);
    return { id: s.id, email };
  }
  function sessionOf(ctx, user) {
    const s = m(ctx).sessions.get(ctx.params.sid);
    if (!s || s.userId !== user.id) {
      send(ctx.res, 404, { error: 'Oturum bulunamadı' });
      return null;
    }
    return s;
  }

  router.route('GET', '/api/mailbox', (ctx) => {
    const u = userOf(ctx);
    if (!u) return;
    if (!u.data.mailbox) return send(ctx.res, 200, { exists: false, canCreate: true });
    const box = u.data.mailbox;
    const used = storeOf(ctx, box.address).messages.reduce((s, x) => s + x.textBody.length + x.htmlBody.length, 0);
    send(ctx.res, 200, { exists: true, mailbox: { ...box, usedBytes: used + 1536, quotaBytes: 1024 ** 3 } });
  });

  router.route('POST', '/api/mailbox', (ctx) => {
    const u = userOf(ctx);
    if (!u) return;
    if (u.data.mailbox) return send(ctx.res, 409, { error: 'Posta kutun zaten var' });
    const address = `${u.user.username}@mirola.test`;
    u.data.mailbox = {
      address, username: address, locked: false,
      imap: { host: 'imap.mirola.test', port: 993, security: 'SSL/TLS' }, smtp: { host: 'smtp.mirola.test', port: 587, security: 'STARTTLS' },
    };
    u.data.accounts.push({ id: m(ctx).nextId++, email: address, isManaged: true });
    deliver(ctx, address, { from: { name: 'Mirola', email: 'destek@mirola.test' }, subject: 'Posta kutuna hoş geldin', textBody: 'Merhaba!\nPosta kutun hazır.' });
    send(ctx.res, 200, { success: true });
  });

  router.route('POST', '/api/mailbox/reset-password', (ctx) => {
    const u = userOf(ctx);
    if (!u) return;
    if (!u.data.mailbox) return send(ctx.res, 404, { error: 'Posta kutusu yok' });
    send(ctx.res, 200, { password: crypto.randomBytes(9).toString('base64url') });
  });

  router.route('GET', '/api/mail/sessions', (ctx) => {
    const u = userOf(ctx);
    if (!u) return;
    send(ctx.res, 200, [...m(ctx).sessions.values()].filter((s) => s.userId === u.user.id).map((s) => ({ id: s.id, email: s.email })));
  });

  router.route('GET', '/api/mail/saved-accounts', (ctx) => {
    const u = userOf(ctx);
    if (u) send(ctx.res, 200, u.data.accounts);
  });

  router.route('POST', '/api/mail/connect', (ctx) => {
    const u = userOf(ctx);
    if (!u) return;
    const b = ctx.json() || {};
    const ext = m(ctx).external.find((x) => x.host === b.host && x.username === b.username && x.password === b.password);
    if (!ext) return send(ctx.res, 400, { error: 'Kimlik doğrulama başarısız' });
    const email = b.email || b.username;
    if (!u.data.accounts.some((a) => a.email === email)) u.data.accounts.push({ id: m(ctx).nextId++, email, isManaged: false, body: b });
    send(ctx.res, 200, newSession(ctx, u.user.id, email));
  });

  router.route('POST', '/api/mail/connect-saved/:id', (ctx) => {
    const u = userOf(ctx);
    if (!u) return;
    const a = u.data.accounts.find((x) => x.id === Number(ctx.params.id));
    if (!a) return send(ctx.res, 404, { error: 'Hesap bulunamadı' });
    if (m(ctx).failing.has(a.email.toLowerCase())) return send(ctx.res, 502, { error: 'Sunucuya bağlanılamadı' });
    send(ctx.res, 200, newSession(ctx, u.user.id, a.email));
  });

  router.route('DELETE', '/api/mail/saved-accounts/:id', (ctx) => {
    const u = userOf(ctx);
    if (!u) return;
    const before = u.data.accounts.length;
    u.data.accounts = u.data.accounts.filter((a) => a.id !== Number(ctx.params.id) || a.isManaged);
    send(ctx.res, before === u.data.accounts.length ? 404 : 200, { success: before !== u.data.accounts.length });
  });

  router.route('DELETE', '/api/mail/disconnect/:sid', (ctx) => {
    const u = userOf(ctx);
    if (!u || !sessionOf(ctx, u.user)) return;
    m(ctx).sessions.delete(ctx.params.sid);
    send(ctx.res, 200, { success: true });
  });

  router.route('GET', '/api/mail/folders/:sid', (ctx) => {
    const u = userOf(ctx);
    const s = u && sessionOf(ctx, u.user);
    if (!s) return;
    const list = storeOf(ctx, s.email).messages;
    send(ctx.res, 200, FOLDERS.map((f) => {
      const inside = list.filter((x) => x.folder === f.name);
      return { ...f, totalCount: inside.length, unreadCount: inside.filter((x) => !x.isRead).length };
    }));
  });

  router.route('GET', '/api/mail/messages/:sid', (ctx) => {
    const u = userOf(ctx);
    const s = u && sessionOf(ctx, u.user);
    if (!s) return;
    const q = ctx.url.searchParams;
    const folder = q.get('folder') || 'INBOX';
    const page = Math.max(1, Number(q.get('page')) || 1);
    const size = Math.min(Math.max(1, Number(q.get('pageSize')) || 50), 100);
    const inside = storeOf(ctx, s.email).messages.filter((x) => x.folder === folder).sort((a, b) => b.id - a.id);
    send(ctx.res, 200, {
      messages: inside.slice((page - 1) * size, page * size).map(summary),
      totalCount: inside.length, unreadCount: inside.filter((x) => !x.isRead).length,
    });
  });

  const findMessage = (ctx, s) => storeOf(ctx, s.email).messages.find((x) => x.folder === ctx.params.folder && x.uniqueId === ctx.params.uid);

  router.route('GET', '/api/mail/message/:sid/:folder/:uid', (ctx) => {
    const u = userOf(ctx);
    const s = u && sessionOf(ctx, u.user);
    if (!s) return;
    const msg = findMessage(ctx, s);
    if (!msg) return send(ctx.res, 404, { error: 'Mesaj bulunamadı' });
    msg.isRead = true;
    const { folder, ...detail } = msg;
    send(ctx.res, 200, detail);
  });

  router.route('DELETE', '/api/mail/message/:sid/:folder/:uid', (ctx) => {
    const u = userOf(ctx);
    const s = u && sessionOf(ctx, u.user);
    if (!s) return;
    const msg = findMessage(ctx, s);
    if (!msg) return send(ctx.res, 404, { error: 'Mesaj bulunamadı' });
    const store = storeOf(ctx, s.email);
    store.messages = store.messages.filter((x) => x !== msg);
    send(ctx.res, 200, { success: true });
  });

  router.route('POST', '/api/mail/send/:sid', (ctx) => {
    const u = userOf(ctx);
    const s = u && sessionOf(ctx, u.user);
    if (!s) return;
    const b = ctx.json() || {};
    if (!b.to || !b.subject) return send(ctx.res, 400, { error: 'Alıcı ve konu gerekli' });
    m(ctx).sent.push({ from: s.email, sessionId: s.id, ...b });
    deliver(ctx, s.email, { folder: 'Sent', isRead: true, from: { name: '', email: s.email }, subject: b.subject, [b.isHtml ? 'htmlBody' : 'textBody']: b.body });
    send(ctx.res, 200, { success: true });
  });

  router.route('POST', '/__test/mail/external', (ctx) => {
    m(ctx).external.push(ctx.json());
    send(ctx.res, 200, { ok: true });
  });
  router.route('POST', '/__test/mail/deliver', (ctx) => {
    const { address, count = 1, ...fields } = ctx.json() || {};
    const ids = [];
    for (let i = 0; i < count; i++) ids.push(deliver(ctx, address, fields).uniqueId);
    send(ctx.res, 200, { ids });
  });
  router.route('POST', '/__test/mail/expire', (ctx) => {
    const { sessionId } = ctx.json() || {};
    if (sessionId) m(ctx).sessions.delete(sessionId);
    else m(ctx).sessions.clear();
    send(ctx.res, 200, { ok: true });
  });
  router.route('POST', '/__test/mail/fail', (ctx) => {
    const { email, on = true } = ctx.json() || {};
    m(ctx).failing[on ? 'add' : 'delete'](String(email).toLowerCase());
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/__test/mail/sent', (ctx) => send(ctx.res, 200, m(ctx).sent));
};
