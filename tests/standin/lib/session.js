'use strict';
// The stand-in's accounts and its one notion of a signed-in caller.
//
// A caller names a user by a bearer token (the Authorization header, or
// ?access_token= as the hubs and media links send it):
// - a token from /api/auth/login (or the two-step and e-mail steps): its account;
// - a device token "tok-<id>": user <id>, the account of that id when listed,
//   else a test user of its own (the native tests each take a fresh id, so tests
//   that run side by side never share data).
// Any other token names nobody; areas that serve the device agent keep such a
// token's data apart under ownerKey(state, token).
const crypto = require('crypto');
const { send } = require('./http');

const ACCOUNTS = [
  { id: 1, username: 'demo', password: 'demo-pass', email: 'demo@mirola.test', isAdmin: false, badge: 'none' },
  { id: 2, username: 'ayse', password: 'ayse-pass', email: 'ayse@mirola.test', isAdmin: true, badge: 'staff', twoFactor: '123456' },
  { id: 3, username: 'yeni', password: 'yeni-pass', email: 'yeni@mirola.test', isAdmin: false, badge: 'none', emailCode: '4321' },
  // The admin and the maintainer of the demo's game project, both its friends.
  { id: 4, username: 'mert', password: 'mert-pass', email: 'mert@mirola.test', isAdmin: false, badge: 'none' },
  { id: 5, username: 'zeynep', password: 'zeynep-pass', email: 'zeynep@mirola.test', isAdmin: false, badge: 'none' },
];

const newToken = () => crypto.randomBytes(16).toString('hex');

// Fresh sign-in state; the router calls it on start and on /__test/reset.
function resetAuth(state) {
  state.auth = {
    accounts: ACCOUNTS.map((a) => ({ ...a })),
    sessions: new Map(), // login token -> user id
    pending: new Map(),
    trusted: new Set(),
    frozen: new Map(),
    frozenSessions: new Map(), // login token -> {reason, message}
    devices: new Map(), // login or pending token -> {deviceName, platform} the sign-in named
    nextId: 10,
  };
}

function tokenOf(req) {
  const m = /^Bearer (.+)$/.exec(req.headers.authorization || '');
  if (m) return m[1];
  return new URL(req.url, 'http://stand-in').searchParams.get('access_token') || '';
}

// The user a token names, or null.
function userOfToken(auth, token) {
  const byLogin = auth.sessions.get(token);
  const m = /^tok-(\d+)$/.exec(token);
  const id = byLogin !== undefined ? byLogin : m ? Number(m[1]) : null;
  if (id === null) return null;
  return auth.accounts.find((a) => a.id === id) || { id, username: `user${id}`, email: `user${id}@mirola.test` };
}

// userOf(req): the signed-in user of a request (any request the router passed on).
const userOf = (req) => userOfToken(req.router.state.auth, tokenOf(req));

// requireUser(ctx): the signed-in user, or null after answering 401 (with
// "x-auth-reason" for a frozen account).
function requireUser(ctx) {
  const user = userOf(ctx.req);
  if (!user) {
    send(ctx.res, 401, { error: 'Unauthorized' });
    return null;
  }
  const frozen = ctx.state.auth.frozen.get(user.id) || ctx.state.auth.frozenSessions.get(tokenOf(ctx.req));
  if (frozen) {
    send(ctx.res, 401, { error: frozen.message || 'Unauthorized' }, { 'x-auth-reason': frozen.reason });
    return null;
  }
  return user;
}

// The key of a caller's own data: its user, else the token itself.
function ownerKey(state, token) {
  const user = userOfToken(state.auth, token);
  return user ? `user:${user.id}` : `token:${token}`;
}

// signIn(state, account, device): a new login token for the account, which
// keeps the device the sign-in named ({deviceName, platform}) and the time.
function signIn(state, account, device) {
  const token = newToken();
  state.auth.sessions.set(token, account.id);
  if (device && (device.deviceName || device.platform)) state.auth.devices.set(token, device);
  account.lastLoginAt = new Date().toISOString();
  return token;
}

const publicUser = (a) => ({ id: a.id, username: a.username, isAdmin: Boolean(a.isAdmin), badge: a.badge || 'none', email: a.email });

module.exports = { ACCOUNTS, resetAuth, userOf, requireUser, tokenOf, ownerKey, signIn, publicUser, newToken };
