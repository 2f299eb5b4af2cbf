'use strict';
// Profile pictures: POST /api/auth/avatar (multipart, the single part "file")
// stores the caller's picture under a new file id, DELETE /api/auth/avatar
// drops it, GET /api/auth/avatar/:fileId serves it without a token (image
// elements send none). /api/auth/me answers the id as `avatarFileId`.
// The account itself: PUT /api/auth/profile (user name, bio, three privacy
// flags, kept on the account and answered by /api/auth/me), GET
// /api/auth/profile/:username (404 for an unknown or private profile),
// GET /api/auth/activity (a login per sign-in, then what the account did),
// POST /api/auth/change-password (400 for a wrong current password), PUT
// /api/auth/email (asks for verification), POST /api/auth/delete-account
// (with the two-step code when the account has one; ends every session).
// Sessions are the real sign-ins: GET /api/auth/sessions lists the caller's
// login tokens with the user agent and device headers of their last request
// (the demo account's also names its sync device), revoke and delete end a
// token, freeze answers it 401 "x-auth-reason: session_frozen" until unfrozen.
// Two-step sign-in: GET /api/auth/2fa, POST /api/auth/2fa/setup (a new base32
// secret and its otpauth URL, kept until enabled), /enable {code} (the
// secret's current code turns it on and answers ten single-use recovery
// codes), /disable {password, code}, /recovery-codes {code} (new codes);
// from then on the login asks for a code (routes/auth.js).
// GET /api/usage[?month=YYYY-MM]: the month's usage summary.
// Test controls: POST /__test/account/badge {username, badge} sets a badge and
// pushes UserUpdated {badge} to that user's hub connections; POST
// /__test/hub/fail {hub?, target, error?} makes a hub method fail (no error
// clears it), for example RegisterAgentDevice with "device_revoked_or_unknown".
const crypto = require('crypto');
const { send } = require('../lib/http');
const { parts } = require('../lib/multipart');
const { requireUser } = require('../lib/session');

const { tokenOf } = require('../lib/session');
const { newSecret, totpValid, secondFactorOk } = require('../lib/totp');

const PROFILE_FLAGS = ['isProfilePublic', 'allowGroupInvites', 'allowWorkspaceInvites'];

// What an account did, newest first: [{id, action, ipAddress, createdAt}].
function recordActivity(state, user, action) {
  const list = state.activity.get(user.id) || [];
  list.unshift({ id: ++state.activitySeq, action, ipAddress: '127.0.0.1', createdAt: new Date().toISOString() });
  state.activity.set(user.id, list);
}

module.exports = (router) => {
  router.onReset((state) => {
    state.avatars = new Map(); // user id → {fileId, contentType, data}
    state.activity = new Map(); // user id → entries
    state.activitySeq = 0;
    state.sessionIds = new Map(); // login token → session id
    state.sessionSeq = 0;
  });

  const accountOf = (ctx) => {
    const user = requireUser(ctx);
    return user && ctx.state.auth.accounts.find((a) => a.id === user.id);
  };

  router.route('PUT', '/api/auth/profile', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const b = ctx.json() || {};
    const name = String(b.username || '').trim();
    if (name.length < 3) return send(ctx.res, 400, { error: 'Kullanıcı adı en az 3 karakter' });
    if (ctx.state.auth.accounts.some((x) => x !== a && x.username.toLowerCase() === name.toLowerCase())) {
      return send(ctx.res, 409, { error: 'Bu kullanıcı adı alınmış' });
    }
    a.username = name;
    a.bio = String(b.bio || '');
    for (const f of PROFILE_FLAGS) if (typeof b[f] === 'boolean') a[f] = b[f];
    recordActivity(ctx.state, a, 'profile_update');
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/auth/profile/:username', (ctx) => {
    const name = ctx.params.username.toLowerCase();
    const a = ctx.state.auth.accounts.find((x) => x.username.toLowerCase() === name);
    if (!a || a.isProfilePublic === false) return send(ctx.res, 404, { error: 'Not found' });
    const avatar = ctx.state.avatars.get(a.id);
    send(ctx.res, 200, {
      id: a.id,
      username: a.username,
      bio: a.bio || '',
      badge: a.badge || 'none',
      avatarFileId: avatar ? avatar.fileId : null,
      createdAt: '2024-05-01T09:00:00Z',
      lastLoginAt: new Date().toISOString(),
    });
  });

  // The caller's login tokens, each with an id that stays while it lives.
  const sessionsOf = (ctx, user) => {
    const ids = ctx.state.sessionIds;
    return [...ctx.state.auth.sessions]
      .filter(([, id]) => id === user.id)
      .map(([token]) => {
        if (!ids.has(token)) ids.set(token, ++ctx.state.sessionSeq);
        return { token, id: ids.get(token) };
      });
  };
  const tokenRequest = (ctx, token) =>
    [...router.requests].reverse().find((r) => r.headers.authorization === `Bearer ${token}` || r.query.access_token === token);
  const platformOf = (ua) => (/Android/.test(ua) ? 'android' : /Windows/.test(ua) ? 'windows' : /Mac OS/.test(ua) ? 'macos' : /Linux/.test(ua) ? 'linux' : 'web');

  router.route('GET', '/api/auth/sessions', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const mine = tokenOf(ctx.req);
    send(ctx.res, 200, sessionsOf(ctx, a).map(({ token, id }) => {
      const r = tokenRequest(ctx, token);
      const ua = (r && r.headers['user-agent']) || '';
      const named = ctx.state.auth.devices.get(token) || {};
      return {
        id,
        deviceName: named.deviceName || (r && r.headers['x-device-name']) || (ua ? `Tarayıcı ${id}` : null),
        platform: named.platform || (r && r.headers['x-device-platform']) || platformOf(ua),
        isCurrent: token === mine,
        isFrozen: ctx.state.auth.frozenSessions.has(token),
        online: Boolean(r),
        lastSeenAt: new Date().toISOString(),
        ip: '127.0.0.1',
        userAgent: ua,
        ...(a.id === 1 && id === 1 ? { syncDevice: { name: 'Ofis', status: 'active' } } : {}),
      };
    }));
  });

  const sessionRoute = (method, suffix, act, action) =>
    router.route(method, `/api/auth/sessions/:id${suffix}`, (ctx) => {
      const a = accountOf(ctx);
      if (!a) return;
      const s = sessionsOf(ctx, a).find((x) => String(x.id) === ctx.params.id);
      if (!s) return send(ctx.res, 404, { error: 'Oturum bulunamadı' });
      if (s.token === tokenOf(ctx.req) && action !== 'session_unfreeze') {
        return send(ctx.res, 400, { error: 'Kendi oturumun için yapılamaz' });
      }
      act(ctx.state.auth, s.token);
      recordActivity(ctx.state, a, action);
      send(ctx.res, 200, { ok: true });
    });
  const end = (auth, token) => auth.sessions.delete(token);
  sessionRoute('POST', '/revoke', end, 'session_revoke');
  sessionRoute('DELETE', '', end, 'session_delete');
  sessionRoute('POST', '/freeze', (auth, t) => auth.frozenSessions.set(t, { reason: 'session_frozen', message: 'Bu cihaz donduruldu' }), 'session_freeze');
  sessionRoute('POST', '/unfreeze', (auth, t) => auth.frozenSessions.delete(t), 'session_unfreeze');

  router.route('POST', '/api/auth/sessions/revoke-others', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const mine = tokenOf(ctx.req);
    for (const s of sessionsOf(ctx, a)) if (s.token !== mine) ctx.state.auth.sessions.delete(s.token);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/usage', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const now = new Date();
    const month = ctx.url.searchParams.get('month') || `${now.getUTCFullYear()}-${String(now.getUTCMonth() + 1).padStart(2, '0')}`;
    if (!/^\d{4}-\d{2}$/.test(month)) return send(ctx.res, 400, { error: 'Geçersiz ay' });
    const [y, m] = month.split('-').map(Number);
    const from = new Date(Date.UTC(y, m - 1, 1)).toISOString();
    const to = new Date(Date.UTC(y, m, 0, 23, 59, 59)).toISOString();
    send(ctx.res, 200, {
      storage: { bytes: 838860800, files: 120, quotaMb: 1024, trashFiles: 3, trashBytes: 4096 },
      sync: { storedBytes: 104857600, devices: 2, files: 40, logicalBytes: 157286400, versions: 12, historyBytes: 5242880, uniqueBlocks: 900 },
      month: {
        from,
        to,
        uploads: { count: 5, bytes: 1536 },
        downloads: { count: 2, bytes: 10240 },
        sync: { commits: 7, bytes: 2048 },
        transferBytes: 13824,
      },
      shares: { activeLinks: 2, linkDownloads: 9, guestFiles: 1, guestBytes: 1023, friendSyncShares: 1 },
      clipboard: { items: 4, bytes: 512 },
    });
  });

  router.route('GET', '/api/auth/activity', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const logins = [...ctx.state.auth.sessions.values()]
      .filter((id) => id === a.id)
      .map((_, i) => ({ id: `login-${i}`, action: 'login', ipAddress: '127.0.0.1', createdAt: new Date().toISOString() }));
    const size = Number(ctx.url.searchParams.get('pageSize')) || 30;
    send(ctx.res, 200, [...(ctx.state.activity.get(a.id) || []), ...logins].slice(0, size));
  });

  router.route('POST', '/api/auth/change-password', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const { currentPassword, newPassword } = ctx.json() || {};
    if (currentPassword !== a.password) return send(ctx.res, 400, { error: 'Mevcut şifre hatalı' });
    if (String(newPassword || '').length < 8) return send(ctx.res, 400, { error: 'Yeni şifre en az 8 karakter' });
    a.password = newPassword;
    recordActivity(ctx.state, a, 'password_change');
    send(ctx.res, 200, { ok: true });
  });

  router.route('PUT', '/api/auth/email', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const { newEmail, password } = ctx.json() || {};
    if (password !== a.password) return send(ctx.res, 400, { error: 'Şifre hatalı' });
    a.pendingEmail = newEmail;
    send(ctx.res, 200, { requiresVerification: true });
  });

  router.route('POST', '/api/auth/delete-account', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const { password, code } = ctx.json() || {};
    if (password !== a.password) return send(ctx.res, 400, { error: 'Şifre hatalı' });
    if (a.twoFactor && !secondFactorOk(a, code)) return send(ctx.res, 400, { error: 'Doğrulama kodu hatalı' });
    const auth = ctx.state.auth;
    auth.accounts = auth.accounts.filter((x) => x !== a);
    for (const [token, id] of auth.sessions) if (id === a.id) auth.sessions.delete(token);
    send(ctx.res, 200, { ok: true });
  });

  const recoveryCodes = () =>
    Array.from({ length: 10 }, () => {
      const hex = crypto.randomBytes(5).toString('hex').toUpperCase();
      return `${hex.slice(0, 5)}-${hex.slice(5)}`;
    });

  router.route('GET', '/api/auth/2fa', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const f = a.twoFactor;
    send(ctx.res, 200, { enabled: Boolean(f), ...(f && f.recovery ? { recoveryCodesLeft: f.recovery.length } : {}) });
  });

  router.route('POST', '/api/auth/2fa/setup', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    if (a.twoFactor) return send(ctx.res, 400, { error: 'İki adımlı doğrulama zaten açık' });
    a.twoFactorSetup = newSecret();
    const label = encodeURIComponent(`Mirola:${a.username}`);
    send(ctx.res, 200, {
      otpauthUrl: `otpauth://totp/${label}?secret=${a.twoFactorSetup}&issuer=Mirola&algorithm=SHA1&digits=6&period=30`,
      secret: a.twoFactorSetup,
      issuer: 'Mirola',
      account: a.username,
    });
  });

  router.route('POST', '/api/auth/2fa/enable', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const { code } = ctx.json() || {};
    if (!a.twoFactorSetup) return send(ctx.res, 400, { error: 'Önce kurulumu başlat' });
    if (!totpValid(a.twoFactorSetup, code)) return send(ctx.res, 400, { error: 'Kod hatalı' });
    a.twoFactor = { secret: a.twoFactorSetup, recovery: recoveryCodes() };
    delete a.twoFactorSetup;
    recordActivity(ctx.state, a, '2fa_enable');
    send(ctx.res, 200, { recoveryCodes: [...a.twoFactor.recovery] });
  });

  router.route('POST', '/api/auth/2fa/disable', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const { password, code } = ctx.json() || {};
    if (password !== a.password) return send(ctx.res, 400, { error: 'Şifre hatalı' });
    if (!a.twoFactor || !secondFactorOk(a, code)) return send(ctx.res, 400, { error: 'Kod hatalı' });
    delete a.twoFactor;
    recordActivity(ctx.state, a, '2fa_disable');
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/api/auth/2fa/recovery-codes', (ctx) => {
    const a = accountOf(ctx);
    if (!a) return;
    const { code } = ctx.json() || {};
    if (!a.twoFactor || !a.twoFactor.secret) return send(ctx.res, 400, { error: 'İki adımlı doğrulama kapalı' });
    if (!secondFactorOk(a, code, { recovery: false })) return send(ctx.res, 400, { error: 'Kod hatalı' });
    a.twoFactor.recovery = recoveryCodes();
    recordActivity(ctx.state, a, '2fa_recovery_regen');
    send(ctx.res, 200, { recoveryCodes: [...a.twoFactor.recovery] });
  });

  router.route('POST', '/api/auth/avatar', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const got = parts(ctx.req.headers['content-type'], ctx.body);
    const file = got && got.find((p) => p.name === 'file');
    if (!file) return send(ctx.res, 400, { error: 'Dosya yok' });
    const fileId = `av-${crypto.randomBytes(6).toString('hex')}`;
    ctx.state.avatars.set(user.id, { fileId, contentType: file.contentType || 'image/png', data: file.data });
    send(ctx.res, 200, { avatarFileId: fileId });
  });

  router.route('DELETE', '/api/auth/avatar', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    ctx.state.avatars.delete(user.id);
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/__test/account/badge', (ctx) => {
    const { username, badge } = ctx.json();
    const a = ctx.state.auth.accounts.find((x) => x.username === username);
    if (!a) return send(ctx.res, 404, { error: 'no such user' });
    a.badge = badge;
    const sent = router.hub('notifications').push({ user: a.id }, 'UserUpdated', [{ userId: a.id, badge }]);
    send(ctx.res, 200, { sent });
  });

  router.route('POST', '/__test/hub/fail', (ctx) => {
    const b = ctx.json();
    router.hub(b.hub || 'notifications').fail(b.target, b.error);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/auth/avatar/:fileId', (ctx) => {
    const a = [...ctx.state.avatars.values()].find((x) => x.fileId === ctx.params.fileId);
    if (!a) return send(ctx.res, 404, { error: 'Not found' });
    send(ctx.res, 200, a.data, { 'content-type': a.contentType });
  });
};
