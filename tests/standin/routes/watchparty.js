'use strict';
// Watch-party rooms: members (signed-in users or guests with a membership
// token, sent as X-WP-Token), approval, chat and the playback state with the
// platform's clock (`serverNowMs`). Only the host changes statuses, control,
// the file or closes the room; only members with control change playback;
// pending members get no room messages. Every change goes to the hub
// connections of the room's approved members (guests included);
// YourStatusChanged goes to the member it names. The room's media is the
// host's storage preview, which admits ?wpToken= of an approved member of a
// room showing that file (see mediaOwner).
//
// Test controls:
// - POST /__test/watchparty/drop {code, holdMs?}: drops the room's hub
//   connections (no close record, so clients reconnect), and refuses new
//   ones for holdMs.
// - POST /__test/watchparty/forget {code}: the room forgets every guest's token.
const crypto = require('crypto');
const { send } = require('../lib/http');
const { requireUser, userOf } = require('../lib/session');

const ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const newCode = () => Array.from(crypto.randomBytes(6), (b) => ALPHABET[b % ALPHABET.length]).join('');
const newToken = () => crypto.randomBytes(16).toString('hex');

const roomView = (r) => ({
  id: r.id, shortCode: r.shortCode, name: r.name, isActive: r.isActive, createdAt: r.createdAt,
  currentFileId: r.currentFileId, currentFileStreamId: r.currentFileStreamId, currentFileName: r.currentFileName,
  currentFileContentType: r.currentFileContentType, currentFolderId: r.currentFolderId,
  playbackPlaying: r.playbackPlaying, playbackTime: r.playbackTime, playbackRate: r.playbackRate,
  playbackUpdatedAtMs: r.playbackUpdatedAtMs, playbackUpdatedAt: new Date(r.playbackUpdatedAtMs).toISOString(),
  serverNowMs: Date.now(),
});
const memberView = (m) => ({ id: m.id, name: m.name, isGuest: m.isGuest, role: m.role, status: m.status, canControl: m.canControl });
const hasControl = (m) => m.status === 'approved' && (m.role === 'host' || m.canControl);

function actionOf(before, p) {
  if (p.playing && !before.playbackPlaying) return 'oynattı';
  if (!p.playing && before.playbackPlaying) return 'duraklattı';
  if (typeof p.rate === 'number' && p.rate !== before.playbackRate) return `hızı ${p.rate}x yaptı`;
  return `${Math.round(p.time)}. saniyeye atladı`;
}

// The host's storage key and the file for a preview asked with ?wpToken=, or null.
function mediaOwner(state, wpToken, fileId) {
  if (!state.watchparty || !wpToken) return null;
  for (const r of state.watchparty.rooms.values()) {
    if (!r.isActive || r.currentFileStreamId !== fileId) continue;
    const m = r.members.find((x) => x.token === wpToken);
    if (m && m.status === 'approved') return `user:${r.hostUserId}`;
  }
  return null;
}

module.exports = (router) => {
  const hub = router.hub('watchparty');
  router.onReset((state) => {
    state.watchparty = { rooms: new Map(), nextRoom: 1, nextMember: 1, nextMessage: 1 };
  });

  const wp = (ctx) => ctx.state.watchparty;
  const byCode = (ctx, code) => [...wp(ctx).rooms.values()].find((r) => r.shortCode === String(code).toUpperCase());
  // The caller's member of a room: by membership token, else by signed-in user.
  const memberOf = (ctx, room) => {
    const token = ctx.req.headers['x-wp-token'];
    const user = userOf(ctx.req);
    return (token && room.members.find((m) => m.token === token)) || (user && room.members.find((m) => m.userId === user.id)) || null;
  };
  const roomOf = (ctx) => {
    const r = wp(ctx).rooms.get(Number(ctx.params.id));
    if (!r) send(ctx.res, 404, { error: 'Oda bulunamadı' });
    return r || null;
  };
  // The room and the caller's member when `allowed(member)`, else null after 403.
  const guarded = (ctx, allowed, text = 'Yetkiniz yok') => {
    const room = roomOf(ctx);
    if (!room) return {};
    const me = memberOf(ctx, room);
    if (!me || !allowed(me, room)) {
      send(ctx.res, 403, { error: text });
      return {};
    }
    return { room, me };
  };

  // Pushes to the connections of the room's approved members.
  const toRoom = (room, target, args) =>
    hub.push({ where: (c) => c.data.room === room.id && room.members.some((m) => m.id === c.data.member && m.status === 'approved') }, target, args);
  const toMember = (room, member, target, args) =>
    hub.push({ where: (c) => c.data.room === room.id && c.data.member === member.id }, target, args);

  function addMember(ctx, room, fields) {
    const m = { id: wp(ctx).nextMember++, token: newToken(), canControl: false, isGuest: false, role: 'viewer', ...fields };
    m.status = m.role === 'host' || !room.requireApproval ? 'approved' : 'pending';
    room.members.push(m);
    return m;
  }

  hub.on('JoinRoom', ({ connection, user, arguments: [roomId, sessionToken], state }) => {
    const room = state.watchparty.rooms.get(Number(roomId));
    if (!room) throw new Error('Oda bulunamadı');
    const m = (sessionToken && room.members.find((x) => x.token === sessionToken)) || (user && room.members.find((x) => x.userId === user.id));
    if (!m) throw new Error('Üye değil');
    connection.data.room = room.id;
    connection.data.member = m.id;
    return null;
  });

  router.route('POST', '/__test/watchparty/drop', (ctx) => {
    const { code, holdMs = 0 } = ctx.json();
    const room = byCode(ctx, code);
    hub.hold(holdMs);
    send(ctx.res, 200, { dropped: room ? hub.drop({ where: (c) => c.data.room === room.id }) : 0 });
  });

  router.route('POST', '/__test/watchparty/forget', (ctx) => {
    const room = byCode(ctx, ctx.json().code);
    if (room) for (const m of room.members) if (m.isGuest) m.token = newToken();
    send(ctx.res, 200, { ok: Boolean(room) });
  });

  router.route('GET', '/api/watchparty/rooms/mine', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const mine = [...wp(ctx).rooms.values()].filter((r) => r.hostUserId === user.id && r.isActive).reverse();
    send(ctx.res, 200, mine.map(roomView));
  });

  router.route('POST', '/api/watchparty/rooms', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const { name, requireApproval = true } = ctx.json() || {};
    const room = {
      id: wp(ctx).nextRoom++, shortCode: newCode(), name: (name && String(name).trim()) || `${user.username} odası`,
      isActive: true, createdAt: new Date().toISOString(), hostUserId: user.id, requireApproval: Boolean(requireApproval),
      currentFileId: null, currentFileStreamId: null, currentFileName: null, currentFileContentType: null, currentFolderId: null,
      playbackPlaying: false, playbackTime: 0, playbackRate: 1, playbackUpdatedAtMs: Date.now(), members: [], messages: [],
    };
    wp(ctx).rooms.set(room.id, room);
    addMember(ctx, room, { name: user.username, userId: user.id, role: 'host' });
    send(ctx.res, 200, roomView(room));
  });

  router.route('GET', '/api/watchparty/rooms/by-code/:code', (ctx) => {
    const room = byCode(ctx, ctx.params.code);
    if (!room) return send(ctx.res, 404, { error: 'Oda bulunamadı' });
    send(ctx.res, 200, roomView(room));
  });

  // A refused membership token answers 403: a 401 would sign the caller out.
  router.route('POST', '/api/watchparty/rooms/by-code/:code/join', (ctx) => {
    const room = byCode(ctx, ctx.params.code);
    if (!room) return send(ctx.res, 404, { error: 'Oda bulunamadı' });
    if (!room.isActive) return send(ctx.res, 410, { error: 'Oda kapatılmış' });
    const token = ctx.req.headers['x-wp-token'];
    const user = userOf(ctx.req);
    const { guestName } = ctx.json() || {};
    let m = memberOf(ctx, room);
    if (!m && token && !user && !guestName) return send(ctx.res, 403, { error: 'Üyelik geçersiz' });
    if (m && (m.status === 'rejected' || m.status === 'kicked')) {
      m.status = room.requireApproval ? 'pending' : 'approved';
      toRoom(room, 'MemberStatusChanged', [{ id: m.id, status: m.status }]);
      if (m.status === 'pending') toRoom(room, 'MemberJoined', [memberView(m)]);
    }
    if (!m) {
      const name = user ? user.username : String(guestName || '').trim().slice(0, 50);
      if (!name) return send(ctx.res, 400, { error: 'Misafir ismi gerekli' });
      m = addMember(ctx, room, user ? { name, userId: user.id } : { name, isGuest: true });
      toRoom(room, 'MemberJoined', [memberView(m)]);
    }
    send(ctx.res, 200, { sessionToken: m.token, memberId: m.id, status: m.status, role: m.role, room: roomView(room) });
  });

  router.route('GET', '/api/watchparty/rooms/:id/me', (ctx) => {
    const { me } = guarded(ctx, () => true, 'Üye değil');
    if (me) send(ctx.res, 200, { memberId: me.id, status: me.status, role: me.role, canControl: me.canControl, sessionToken: me.token });
  });

  router.route('GET', '/api/watchparty/rooms/:id/members', (ctx) => {
    const { room } = guarded(ctx, () => true, 'Üye değil');
    if (room) send(ctx.res, 200, room.members.map(memberView));
  });

  router.route('GET', '/api/watchparty/rooms/:id/messages', (ctx) => {
    const { room } = guarded(ctx, (m) => m.status === 'approved');
    if (room) send(ctx.res, 200, room.messages);
  });

  const isHost = (m) => m.role === 'host';

  router.route('POST', '/api/watchparty/rooms/:id/members/:memberId/status', (ctx) => {
    const { room } = guarded(ctx, isHost);
    if (!room) return;
    const target = room.members.find((m) => m.id === Number(ctx.params.memberId));
    const status = ctx.url.searchParams.get('status');
    if (!target || target.role === 'host') return send(ctx.res, 404, { error: 'Üye bulunamadı' });
    if (!['approved', 'rejected', 'kicked'].includes(status)) return send(ctx.res, 400, { error: 'Geçersiz durum' });
    target.status = status;
    if (status !== 'approved') target.canControl = false;
    toRoom(room, 'MemberStatusChanged', [{ id: target.id, status }]);
    toMember(room, target, 'YourStatusChanged', [{ status }]);
    send(ctx.res, 200, memberView(target));
  });

  router.route('POST', '/api/watchparty/rooms/:id/members/:memberId/permission', (ctx) => {
    const { room } = guarded(ctx, isHost);
    if (!room) return;
    const target = room.members.find((m) => m.id === Number(ctx.params.memberId));
    if (!target) return send(ctx.res, 404, { error: 'Üye bulunamadı' });
    target.canControl = ctx.url.searchParams.get('canControl') === 'true';
    toRoom(room, 'MemberPermissionChanged', [{ id: target.id, canControl: target.canControl }]);
    send(ctx.res, 200, memberView(target));
  });

  // {fileId: the storage item's numeric id, folderId}: the host's file.
  router.route('POST', '/api/watchparty/rooms/:id/file', (ctx) => {
    const { room } = guarded(ctx, isHost);
    if (!room) return;
    const { fileId, folderId = null } = ctx.json() || {};
    const home = ctx.state.storage.get(`user:${room.hostUserId}`);
    const f = home && [...home.files.values()].find((x) => String(x.id) === String(fileId));
    if (!f) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    Object.assign(room, {
      currentFileId: f.id, currentFileStreamId: f.fileId, currentFileName: f.name, currentFileContentType: f.contentType,
      currentFolderId: folderId, playbackPlaying: false, playbackTime: 0, playbackUpdatedAtMs: Date.now(),
    });
    const payload = { fileId: f.id, fileStreamId: f.fileId, fileName: f.name, contentType: f.contentType, folderId };
    toRoom(room, 'FileChanged', [payload]);
    send(ctx.res, 200, payload);
  });

  router.route('POST', '/api/watchparty/rooms/:id/playback', (ctx) => {
    const { room, me } = guarded(ctx, hasControl);
    if (!room) return;
    const b = ctx.json() || {};
    const p = { playing: Boolean(b.playing), time: Math.max(0, Number(b.time) || 0) };
    if (typeof b.rate === 'number' && b.rate > 0) p.rate = b.rate;
    const action = actionOf(room, p);
    Object.assign(room, { playbackPlaying: p.playing, playbackTime: p.time, playbackRate: p.rate ?? room.playbackRate, playbackUpdatedAtMs: Date.now() });
    toRoom(room, 'PlaybackChanged', [{ ...p, serverTime: room.playbackUpdatedAtMs, actorId: me.id, actorName: me.name, action }]);
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/api/watchparty/rooms/:id/chat', (ctx) => {
    const { room, me } = guarded(ctx, (m) => m.status === 'approved');
    if (!room) return;
    const text = String((ctx.json() || {}).message || '');
    if (!text.trim()) return send(ctx.res, 400, { error: 'Mesaj boş' });
    const msg = { id: wp(ctx).nextMessage++, memberName: me.name, isHost: me.role === 'host', message: text.slice(0, 500) };
    room.messages.push(msg);
    toRoom(room, 'ChatMessage', [msg]);
    send(ctx.res, 200, msg);
  });

  router.route('DELETE', '/api/watchparty/rooms/:id', (ctx) => {
    const { room } = guarded(ctx, isHost);
    if (!room) return;
    room.isActive = false;
    toRoom(room, 'RoomClosed', [{ id: room.id }]);
    send(ctx.res, 200, { ok: true });
  });
};

module.exports.mediaOwner = mediaOwner;
