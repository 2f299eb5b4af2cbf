'use strict';
// The "/auth/" family: sign-in with two-step verification and trusted
// devices, e-mail and IP codes, registration, and frozen sessions (401 with
// "x-auth-reason"). Test control: POST /__test/auth/freeze {username, reason, message}.
const crypto = require('crypto');
const { send } = require('../router');

const token = () => crypto.randomBytes(16).toString('hex');
const publicUser = (a) => ({ id: a.id, username: a.username, isAdmin: a.isAdmin, badge: a.badge, email: a.email });

// The account behind the request's bearer token, or null.
function accountOf(ctx) {
  const m = /^Bearer (.+)$/.exec(ctx.req.headers.authorization || '');
  const session = m && ctx.state.auth.sessions.get(m[1]);
  return session ? ctx.state.auth.accounts.find((a) => a.id === session.userId) : null;
}

function signIn(ctx, account, extra = {}) {
  const t = token();
  ctx.state.auth.sessions.set(t, { userId: account.id });
  send(ctx.res, 200, { token: t, user: publicUser(account), ...extra });
}

module.exports = (router) => {
  router.onReset((state) => {
    state.auth = {
      accounts: [
        { id: 1, username: 'demo', password: 'demo-pass', email: 'demo@mirola.test', isAdmin: false, badge: 'none' },
        {
          id: 2,
          username: 'ayse',
          password: 'ayse-pass',
          email: 'ayse@mirola.test',
          isAdmin: true,
          badge: 'staff',
          twoFactor: '123456',
        },
        { id: 3, username: 'yeni', password: 'yeni-pass', email: 'yeni@mirola.test', isAdmin: false, badge: 'none', emailCode: '4321' },
      ],
      sessions: new Map(),
      pending: new Map(),
      trusted: new Set(),
      frozen: new Map(),
      nextId: 10,
    };
  });

  router.route('POST', '/__test/auth/freeze', (ctx) => {
    const { username, reason, message } = ctx.json();
    const a = ctx.state.auth.accounts.find((x) => x.username === username);
    if (reason) ctx.state.auth.frozen.set(a.id, { reason, message });
    else ctx.state.auth.frozen.delete(a.id);
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/api/auth/login', (ctx) => {
    const { username, password, trustToken } = ctx.json() || {};
    const auth = ctx.state.auth;
    const a = auth.accounts.find((x) => x.username === username && x.password === password);
    if (!a) return send(ctx.res, 401, { error: 'Kullanıcı adı veya şifre hatalı' });
    if (a.emailCode) {
      return send(ctx.res, 200, { requiresEmailVerification: true, pendingUserId: a.id, maskedEmail: 'y***@mirola.test' });
    }
    if (a.twoFactor && !auth.trusted.has(`${a.id}:${trustToken}`)) {
      const p = token();
      auth.pending.set(p, a.id);
      return send(ctx.res, 200, { requiresTwoFactor: true, pendingToken: p });
    }
    signIn(ctx, a);
  });

  router.route('POST', '/api/auth/2fa/verify', (ctx) => {
    const { pendingToken, code, trustDevice } = ctx.json() || {};
    const auth = ctx.state.auth;
    const id = auth.pending.get(pendingToken);
    if (id === undefined) return send(ctx.res, 401, { error: 'Oturum süresi doldu' });
    auth.pending.delete(pendingToken);
    const a = auth.accounts.find((x) => x.id === id);
    if (code !== a.twoFactor) {
      const p = token();
      auth.pending.set(p, a.id);
      return send(ctx.res, 400, { error: 'Kod hatalı', pendingToken: p });
    }
    const extra = {};
    if (trustDevice) {
      extra.trustToken = token();
      auth.trusted.add(`${a.id}:${extra.trustToken}`);
    }
    signIn(ctx, a, extra);
  });

  router.route('POST', '/api/auth/verify-email', (ctx) => {
    const { userId, code } = ctx.json() || {};
    const a = ctx.state.auth.accounts.find((x) => x.id === userId);
    if (!a || code !== a.emailCode) return send(ctx.res, 400, { error: 'Kod hatalı, yeni kod iste' });
    delete a.emailCode;
    signIn(ctx, a);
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
    signIn(ctx, a);
  });

  router.route('GET', '/api/auth/me', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return send(ctx.res, 401, { error: 'Unauthorized' });
    const frozen = ctx.state.auth.frozen.get(a.id);
    if (frozen) return send(ctx.res, 401, { error: frozen.message || 'Unauthorized' }, { 'x-auth-reason': frozen.reason });
    send(ctx.res, 200, { ...publicUser(a), avatarFileId: null, twoFactorEnabled: Boolean(a.twoFactor) });
  });
};

module.exports.accountOf = accountOf;
