'use strict';
// Voice chat rooms and the credentials for the voice server (the UDP
// stand-in in voice/server.js). Every call needs a signed-in user. Room ids
// follow the platform's rule: the name trimmed, lower-cased, every run of
// white space one "-". The rooms' members come only from the test control.
//
// Test control: POST /__test/voice/rooms {rooms: [{roomId, hasPassword?,
// password?, userCount?, maxUsers?, users: [{userId, displayName,
// avatarFileId?, isSpeaking?, isMuted?, badge?}]}]} replaces the list.
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');

const roomIdOf = (name) => String(name).trim().toLowerCase().replace(/\s+/g, '-');
const listed = ({ password, ...room }) => room;

function seeded(r) {
  const users = (r.users || []).map((u) => ({ avatarFileId: null, isSpeaking: false, isMuted: false, badge: 'none', ...u }));
  return {
    roomId: r.roomId,
    hasPassword: Boolean(r.password || r.hasPassword),
    userCount: r.userCount ?? users.length,
    maxUsers: r.maxUsers ?? 8,
    users,
    password: r.password || null,
  };
}

module.exports = (router) => {
  router.onReset((state) => {
    state.voice = { rooms: [] };
  });

  router.route('POST', '/__test/voice/rooms', (ctx) => {
    ctx.state.voice.rooms = (ctx.json().rooms || []).map(seeded);
    send(ctx.res, 200, { ok: true });
  });

  // The caller's credentials for the voice server; its user id is text.
  router.route('GET', '/api/voicechat/web/token', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    send(ctx.res, 200, {
      success: true,
      data: { apiKey: `voice-key-${user.id}`, apiSecret: `voice-secret-${user.id}`, userId: String(user.id), displayName: user.username },
    });
  });

  router.route('GET', '/api/voicechat/web/rooms', (ctx) => {
    if (!requireUser(ctx)) return;
    send(ctx.res, 200, { success: true, data: ctx.state.voice.rooms.map(listed) });
  });

  // {name, maxUsers, password}: a new empty room.
  router.route('POST', '/api/voicechat/web/rooms', (ctx) => {
    if (!requireUser(ctx)) return;
    const { name, maxUsers, password } = ctx.json() || {};
    const roomId = roomIdOf(name || '');
    const rooms = ctx.state.voice.rooms;
    if (!roomId) return send(ctx.res, 400, { success: false, message: 'Oda adı gerekli' });
    if (!Number.isInteger(maxUsers) || maxUsers < 2 || maxUsers > 16) {
      return send(ctx.res, 400, { success: false, message: 'Kapasite 2 ile 16 arasında olmalı' });
    }
    if (rooms.some((r) => r.roomId === roomId)) return send(ctx.res, 409, { success: false, message: 'Bu isimde bir oda zaten var' });
    const room = seeded({ roomId, maxUsers, password, users: [] });
    rooms.push(room);
    send(ctx.res, 200, { success: true, data: listed(room) });
  });
};
