'use strict';
// Friends and chat between the stand-in's accounts: friendships (both sides
// see each other; with --demo, demo and "ayse" are friends, lib/demo.js),
// friend requests, messages with rising ids and attachments kept in memory.
// Each change pushes on the notifications hub what the platform would:
// ReceiveFriendRequest, FriendRequestAccepted, FriendRequestRejected,
// FriendRemoved, ReceiveChatMessage (to the receiver with isMine false and
// to the sender with isMine true), MessagesRead, UserTyping.
//
// Test controls: POST /__test/friends {a, b} makes two user ids friends;
// POST /__test/chat/messages {from, to, count, content?} adds `count` text
// messages from one user to another (content gets " {n}" appended).
const { send } = require('../lib/http');
const { parts } = require('../lib/multipart');
const { ACCOUNTS, requireUser } = require('../lib/session');
const demo = require('../lib/demo');

module.exports = (router) => {
  const hub = () => router.hub('notifications');
  const online = (id) => hub().select({ user: id }).length > 0;

  router.onReset((state, options) => {
    state.friends = { pairs: [], requests: [], messages: [], files: new Map(), nextId: 1 };
    if (!options.demo) return;
    for (const name of demo.friends) {
      const other = ACCOUNTS.find((a) => a.username === name);
      state.friends.pairs.push({ id: state.friends.nextId++, users: [demo.user, other.id] });
    }
  });

  const f = (ctx) => ctx.state.friends;
  const account = (ctx, id) => ctx.state.auth.accounts.find((a) => a.id === Number(id));
  const pairOf = (ctx, a, b) => f(ctx).pairs.find((p) => p.users.includes(a) && p.users.includes(b));
  const friendIdsOf = (ctx, id) => f(ctx).pairs.filter((p) => p.users.includes(id)).map((p) => p.users.find((u) => u !== id));
  const between = (ctx, a, b) =>
    f(ctx).messages.filter((m) => (m.senderId === a && m.receiverId === b) || (m.senderId === b && m.receiverId === a));
  const unreadFrom = (ctx, me, other) => between(ctx, me, other).filter((m) => m.senderId === other && !m.isRead).length;
  const asSeenBy = (m, id) => ({ ...m, isMine: m.senderId === id });
  const badgeOf = (a) => (a && a.badge) || 'none';

  function statusOf(ctx, me, other) {
    if (pairOf(ctx, me, other)) return { status: 'friends', requestId: null };
    const r = f(ctx).requests.find((q) => (q.senderId === me && q.receiverId === other) || (q.senderId === other && q.receiverId === me));
    if (!r) return { status: 'none', requestId: null };
    return { status: r.senderId === me ? 'pending_sent' : 'pending_received', requestId: r.id };
  }

  function addMessage(ctx, from, to, fields) {
    const sender = account(ctx, from);
    const m = {
      id: f(ctx).nextId++, senderId: from, receiverId: to, senderUsername: sender ? sender.username : `user${from}`,
      isRead: false, createdAt: new Date().toISOString(), ...fields,
    };
    f(ctx).messages.push(m);
    hub().push({ user: to }, 'ReceiveChatMessage', [asSeenBy(m, to)]);
    hub().push({ user: from }, 'ReceiveChatMessage', [asSeenBy(m, from)]);
    return m;
  }

  // {friends: [{id, friendId, username, avatarFileId, badge, isOnline, unreadCount}]}
  router.route('GET', '/api/friends', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const friends = f(ctx).pairs.filter((p) => p.users.includes(user.id)).map((p) => {
      const friendId = p.users.find((id) => id !== user.id);
      const a = account(ctx, friendId);
      return { id: p.id, friendId, username: a.username, avatarFileId: null, badge: badgeOf(a), isOnline: online(friendId), unreadCount: unreadFrom(ctx, user.id, friendId) };
    });
    send(ctx.res, 200, { friends });
  });

  router.route('GET', '/api/friends/requests/incoming', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const requests = f(ctx).requests.filter((q) => q.receiverId === user.id).map((q) => {
      const a = account(ctx, q.senderId);
      return { id: q.id, senderId: q.senderId, senderUsername: a.username, senderAvatarFileId: null, senderBadge: badgeOf(a), createdAt: q.createdAt };
    });
    send(ctx.res, 200, { requests });
  });

  router.route('GET', '/api/friends/requests/outgoing', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const requests = f(ctx).requests.filter((q) => q.senderId === user.id)
      .map((q) => ({ id: q.id, receiverId: q.receiverId, receiverUsername: account(ctx, q.receiverId).username, receiverAvatarFileId: null, createdAt: q.createdAt }));
    send(ctx.res, 200, { requests });
  });

  router.route('GET', '/api/friends/search', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const q = (ctx.url.searchParams.get('q') || '').trim().toLocaleLowerCase('tr');
    if (q.length < 2) return send(ctx.res, 400, { error: 'En az 2 karakter' });
    const users = ctx.state.auth.accounts.filter((a) => a.id !== user.id && a.username.toLocaleLowerCase('tr').includes(q)).map((a) => {
      const s = statusOf(ctx, user.id, a.id);
      return { id: a.id, username: a.username, avatarFileId: null, badge: badgeOf(a), bio: a.bio || '', friendshipStatus: s.status, requestId: s.requestId };
    });
    send(ctx.res, 200, { users });
  });

  router.route('GET', '/api/friends/status/:userId', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    send(ctx.res, 200, statusOf(ctx, user.id, Number(ctx.params.userId)));
  });

  router.route('POST', '/api/friends/requests', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const to = Number((ctx.json() || {}).userId);
    const other = account(ctx, to);
    if (!other || to === user.id) return send(ctx.res, 404, { error: 'Kullanıcı bulunamadı' });
    if (statusOf(ctx, user.id, to).status !== 'none') return send(ctx.res, 409, { error: 'Zaten istek var veya arkadaşsınız' });
    const q = { id: f(ctx).nextId++, senderId: user.id, receiverId: to, createdAt: new Date().toISOString() };
    f(ctx).requests.push(q);
    hub().push({ user: to }, 'ReceiveFriendRequest', [{
      requestId: q.id, senderId: user.id, senderUsername: user.username, senderAvatarFileId: null, senderBadge: badgeOf(user), timestamp: q.createdAt,
    }]);
    send(ctx.res, 200, { requestId: q.id });
  });

  function takeRequest(ctx, user, mine) {
    const id = Number(ctx.params.id);
    const q = f(ctx).requests.find((r) => r.id === id && (mine ? r.senderId : r.receiverId) === user.id);
    if (!q) {
      send(ctx.res, 404, { error: 'İstek bulunamadı' });
      return null;
    }
    f(ctx).requests = f(ctx).requests.filter((r) => r !== q);
    return q;
  }

  router.route('POST', '/api/friends/requests/:id/accept', (ctx) => {
    const user = requireUser(ctx);
    const q = user && takeRequest(ctx, user, false);
    if (!q) return;
    f(ctx).pairs.push({ id: f(ctx).nextId++, users: [q.senderId, user.id] });
    hub().push({ user: q.senderId }, 'FriendRequestAccepted', [{ friendId: user.id, friendUsername: user.username, timestamp: new Date().toISOString() }]);
    send(ctx.res, 200, { success: true });
  });

  router.route('POST', '/api/friends/requests/:id/reject', (ctx) => {
    const user = requireUser(ctx);
    const q = user && takeRequest(ctx, user, false);
    if (!q) return;
    hub().push({ user: q.senderId }, 'FriendRequestRejected', [{ requestId: q.id }]);
    send(ctx.res, 200, { success: true });
  });

  router.route('DELETE', '/api/friends/requests/:id', (ctx) => {
    const user = requireUser(ctx);
    if (user && takeRequest(ctx, user, true)) send(ctx.res, 200, { success: true });
  });

  router.route('DELETE', '/api/friends/:friendId', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const other = Number(ctx.params.friendId);
    const p = pairOf(ctx, user.id, other);
    if (!p) return send(ctx.res, 404, { error: 'Arkadaş değilsiniz' });
    f(ctx).pairs = f(ctx).pairs.filter((x) => x !== p);
    hub().push({ user: other }, 'FriendRemoved', [{ removedByUserId: user.id }]);
    send(ctx.res, 200, { success: true });
  });

  router.route('GET', '/api/chat/conversations', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const partners = new Set(friendIdsOf(ctx, user.id));
    for (const m of f(ctx).messages) {
      if (m.senderId === user.id) partners.add(m.receiverId);
      if (m.receiverId === user.id) partners.add(m.senderId);
    }
    const conversations = [...partners].map((id) => {
      const list = between(ctx, user.id, id);
      const a = account(ctx, id);
      return {
        friendId: id, friendUsername: a ? a.username : `user${id}`, friendAvatarFileId: null, friendBadge: badgeOf(a), isOnline: online(id),
        lastMessage: list.length ? asSeenBy(list[list.length - 1], user.id) : undefined, unreadCount: unreadFrom(ctx, user.id, id),
      };
    }).filter((c) => c.lastMessage).sort((a, b) => b.lastMessage.id - a.lastMessage.id);
    send(ctx.res, 200, { conversations });
  });

  router.route('GET', '/api/chat/messages/:friendId', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const limit = Math.min(Number(ctx.url.searchParams.get('limit')) || 50, 100);
    const before = ctx.url.searchParams.get('beforeId');
    const list = between(ctx, user.id, Number(ctx.params.friendId)).filter((m) => before === null || m.id < Number(before));
    send(ctx.res, 200, { messages: list.slice(-limit).reverse().map((m) => asSeenBy(m, user.id)) });
  });

  router.route('POST', '/api/chat/messages', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const { receiverId, content } = ctx.json() || {};
    if (!pairOf(ctx, user.id, Number(receiverId))) return send(ctx.res, 403, { error: 'Yalnız arkadaşlarına yazabilirsin' });
    if (!String(content || '').trim()) return send(ctx.res, 400, { error: 'Mesaj boş' });
    const m = addMessage(ctx, user.id, Number(receiverId), { messageType: 'text', content: String(content) });
    send(ctx.res, 200, { message: asSeenBy(m, user.id) });
  });

  router.route('POST', '/api/chat/messages/file', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const got = parts(ctx.req.headers['content-type'], ctx.body) || [];
    const file = got.find((p) => p.name === 'file');
    const to = Number((got.find((p) => p.name === 'receiverId') || { data: '' }).data.toString());
    if (!file) return send(ctx.res, 400, { error: 'file part missing' });
    if (!pairOf(ctx, user.id, to)) return send(ctx.res, 403, { error: 'Yalnız arkadaşlarına yazabilirsin' });
    const fileId = `cf${f(ctx).nextId++}`;
    const type = file.contentType || 'application/octet-stream';
    f(ctx).files.set(fileId, { data: file.data, contentType: type });
    const m = addMessage(ctx, user.id, to, {
      messageType: type.startsWith('image/') ? 'image' : 'file', fileId, fileName: file.filename, fileSize: file.data.length,
    });
    send(ctx.res, 200, { message: asSeenBy(m, user.id) });
  });

  // The bytes with their content type; a Range of one "bytes=a-b" or "bytes=a-" gives 206.
  router.route('GET', '/api/chat/file/:id', (ctx) => {
    if (!requireUser(ctx)) return;
    const file = f(ctx).files.get(ctx.params.id);
    if (!file) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    const m = /^bytes=(\d+)-(\d*)$/.exec(ctx.req.headers.range || '');
    const size = file.data.length;
    if (!m) return send(ctx.res, 200, file.data, { 'content-type': file.contentType, 'accept-ranges': 'bytes' });
    const start = Number(m[1]);
    const end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
    if (start >= size || end < start) return send(ctx.res, 416, '', { 'content-range': `bytes */${size}` });
    send(ctx.res, 206, file.data.subarray(start, end + 1), { 'content-type': file.contentType, 'content-range': `bytes ${start}-${end}/${size}` });
  });

  router.route('POST', '/api/chat/read/:friendId', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const other = Number(ctx.params.friendId);
    let changed = 0;
    for (const m of between(ctx, user.id, other)) {
      if (m.senderId === other && !m.isRead) {
        m.isRead = true;
        changed += 1;
      }
    }
    if (changed) hub().push({ user: other }, 'MessagesRead', [{ readByUserId: user.id }]);
    send(ctx.res, 200, { success: true });
  });

  router.route('DELETE', '/api/chat/messages/:id', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const m = f(ctx).messages.find((x) => x.id === Number(ctx.params.id) && x.senderId === user.id);
    if (!m) return send(ctx.res, 404, { error: 'Mesaj bulunamadı' });
    f(ctx).messages = f(ctx).messages.filter((x) => x !== m);
    send(ctx.res, 200, { success: true });
  });

  router.route('POST', '/api/chat/typing/:friendId', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    hub().push({ user: Number(ctx.params.friendId) }, 'UserTyping', [{ userId: user.id }]);
    send(ctx.res, 200, { success: true });
  });

  router.route('POST', '/__test/friends', (ctx) => {
    const { a, b } = ctx.json() || {};
    if (!pairOf(ctx, Number(a), Number(b))) f(ctx).pairs.push({ id: f(ctx).nextId++, users: [Number(a), Number(b)] });
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/__test/chat/messages', (ctx) => {
    const { from, to, count = 1, content = 'Mesaj' } = ctx.json() || {};
    const ids = [];
    for (let i = 1; i <= count; i++) ids.push(addMessage(ctx, Number(from), Number(to), { messageType: 'text', content: `${content} ${i}` }).id);
    send(ctx.res, 200, { ids });
  });
};
