'use strict';
// The "/auth/" family: sign-in with two-step verification and trusted
// devices, e-mail and IP codes, registration, and frozen sessions (401 with
// "x-auth-reason"). The accounts and tokens live in lib/session.js.
// Test controls: POST /__test/auth/freeze {username, reason, message};
// GET /__test/demo-account {username, password}, which the sign-in screen
// shows when it talks to this stand-in.
const { send } = require('../lib/http');
const { resetAuth, requireUser, signIn, publicUser, newToken } = require('../lib/session');
const { secondFactorOk } = require('../lib/totp');

// The device a sign-in names: the login body's fields, else the device
// headers of registration and the code steps.
const deviceOf = (ctx, body) => ({
  deviceName: (body && body.deviceName) || ctx.req.headers['x-device-name'] || null,
  platform: (body && body.platform) || ctx.req.headers['x-device-platform'] || null,
});

function answerSignIn(ctx, account, extra = {}, device = deviceOf(ctx)) {
  send(ctx.res, 200, { token: signIn(ctx.state, account, device), user: publicUser(account), ...extra });
}

module.exports = (router) => {
  router.onReset(resetAuth);

  router.route('POST', '/__test/auth/freeze', (ctx) => {
    const { username, reason, message } = ctx.json();
    const a = ctx.state.auth.accounts.find((x) => x.username === username);
    if (reason) ctx.state.auth.frozen.set(a.id, { reason, message });
    else ctx.state.auth.frozen.delete(a.id);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/__test/demo-account', (ctx) => {
    const demo = ctx.state.auth.accounts.find((x) => x.username === 'demo');
    send(ctx.res, 200, { username: demo.username, password: demo.password });
  });

  router.route('POST', '/api/auth/login', (ctx) => {
    const body = ctx.json() || {};
    const { username, password, trustToken } = body;
    const auth = ctx.state.auth;
    const a = auth.accounts.find((x) => x.username === username && x.password === password);
    if (!a) return send(ctx.res, 401, { error: 'Kullanıcı adı veya şifre hatalı' });
    if (a.emailCode) {
      return send(ctx.res, 200, { requiresEmailVerification: true, pendingUserId: a.id, maskedEmail: 'y***@mirola.test' });
    }
    if (a.twoFactor && !auth.trusted.has(`${a.id}:${trustToken}`)) {
      const p = newToken();
      auth.pending.set(p, a.id);
      auth.devices.set(p, deviceOf(ctx, body));
      return send(ctx.res, 200, { requiresTwoFactor: true, pendingToken: p });
    }
    answerSignIn(ctx, a, {}, deviceOf(ctx, body));
  });

  router.route('POST', '/api/auth/2fa/verify', (ctx) => {
    const { pendingToken, code, trustDevice } = ctx.json() || {};
    const auth = ctx.state.auth;
    const id = auth.pending.get(pendingToken);
    if (id === undefined) return send(ctx.res, 401, { error: 'Oturum süresi doldu' });
    auth.pending.delete(pendingToken);
    const device = auth.devices.get(pendingToken);
    auth.devices.delete(pendingToken);
    const a = auth.accounts.find((x) => x.id === id);
    if (!secondFactorOk(a, code)) {
      const p = newToken();
      auth.pending.set(p, a.id);
      if (device) auth.devices.set(p, device);
      return send(ctx.res, 400, { error: 'Kod hatalı', pendingToken: p });
    }
    const extra = {};
    if (trustDevice) {
      extra.trustToken = newToken();
      auth.trusted.add(`${a.id}:${extra.trustToken}`);
    }
    answerSignIn(ctx, a, extra, device);
  });

  router.route('POST', '/api/auth/verify-email', (ctx) => {
    const { userId, code } = ctx.json() || {};
    const a = ctx.state.auth.accounts.find((x) => x.id === userId);
    if (!a || code !== a.emailCode) return send(ctx.res, 400, { error: 'Kod hatalı, yeni kod iste' });
    delete a.emailCode;
    answerSignIn(ctx, a);
  });

  router.route('POST', '/api/auth/verify-ip', (ctx) => send(ctx.res, 400, { error: 'Kod hatalı, yeni kod iste' }));
  router.route('POST', '/api/auth/resend-email-verification', (ctx) => send(ctx.res, 200, { ok: true }));
  router.route('POST', '/api/auth/forgot-password', (ctx) => send(ctx.res, 200, { maskedEmail: 'd***@mirola.test' }));
  router.route('GET', '/api/auth/register-status', (ctx) => send(ctx.res, 200, { enabled: true }));

  router.route('POST', '/api/auth/register', (ctx) => {
    const { username, email, password } = ctx.json() || {};
    const auth = ctx.state.auth;
    if (auth.accounts.some((a) => a.username === username)) {
      return send(ctx.res, 409, { error: 'Bu kullanıcı adı alınmış' });
    }
    const a = { id: auth.nextId++, username, email, password, isAdmin: false, badge: 'none' };
    auth.accounts.push(a);
    answerSignIn(ctx, a);
  });

  router.route('GET', '/api/auth/me', (ctx) => {
    const a = requireUser(ctx);
    if (!a) return;
    const avatar = ctx.state.avatars && ctx.state.avatars.get(a.id);
    const { bio = '', isProfilePublic, allowGroupInvites, allowWorkspaceInvites } = a;
    send(ctx.res, 200, {
      ...publicUser(a),
      ...{ bio, isProfilePublic, allowGroupInvites, allowWorkspaceInvites },
      avatarFileId: avatar ? avatar.fileId : null,
      createdAt: a.createdAt || '2024-05-01T09:00:00Z',
      lastLoginAt: a.lastLoginAt || null,
      twoFactorEnabled: Boolean(a.twoFactor),
    });
  });
};
