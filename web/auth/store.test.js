import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useAuthStore } from './store.js';
import { returnTo } from './returnTo.js';
import { stubFetch } from '../testing/stubFetch.js';

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

const me = { status: 200, body: { id: 2, username: 'ayse', isAdmin: true, email: 'a@x', twoFactorEnabled: true } };

describe('login outcomes', () => {
  it.each([
    [{ requiresTwoFactor: true, pendingToken: 'p', requiresEmailVerification: true, pendingUserId: 5, token: 't' }, { kind: '2fa', pendingToken: 'p' }],
    [{ requiresTwoFactor: true, requiresEmailVerification: true, pendingUserId: 5, maskedEmail: 'm' }, { kind: 'verify', method: 'email', pendingUserId: 5, maskedEmail: 'm' }],
    [{ requiresIpVerification: true, pendingUserId: 6, token: 't' }, { kind: 'verify', method: 'ip', pendingUserId: 6, maskedEmail: undefined }],
    [{ token: 't', user: { id: 2, username: 'ayse' } }, { kind: 'ok' }],
    [{ requiresTwoFactor: true }, { kind: 'error', error: 'Beklenmeyen yanıt' }],
  ])('%j', async (body, result) => {
    stubFetch({ 'POST /auth/login': { body }, 'GET /auth/me': me });
    expect(await useAuthStore().login('ayse', 'pw')).toEqual(result);
  });

  it('a failure shows the platform text, else the fallback', async () => {
    stubFetch({ 'POST /auth/login': { status: 401, body: { error: 'Şifre yanlış' } } });
    expect(await useAuthStore().login('a', 'b')).toEqual({ kind: 'error', error: 'Şifre yanlış' });
    stubFetch({ 'POST /auth/login': { status: 200 } });
    expect(await useAuthStore().login('a', 'b')).toEqual({ kind: 'error', error: 'Giriş başarısız' });
  });

  it('signs in, fills the user from /auth/me and stores the token', async () => {
    const api = stubFetch({ 'POST /auth/login': { body: { token: 'tok', user: { id: 2, username: 'ayse' } } }, 'GET /auth/me': me });
    const auth = useAuthStore();
    await auth.login('ayse', 'pw');
    expect(auth.isAuthenticated).toBe(true);
    expect(auth.user).toMatchObject({ id: 2, username: 'ayse', isAdmin: true, badge: 'none', twoFactorEnabled: true });
    expect(localStorage.getItem('authToken')).toBe('tok');
    expect(api.requests[0].body).toMatchObject({ username: 'ayse', password: 'pw', platform: 'web' });
    expect(api.requests[0].body).not.toHaveProperty('trustToken');
  });
});

describe('trusted device', () => {
  it('keeps the trust token across logout and sends it with each login', async () => {
    const api = stubFetch({
      'POST /auth/2fa/verify': { body: { token: 't1', trustToken: 'TR' } },
      'POST /auth/login': { body: { token: 't2' } },
      'GET /auth/me': me,
    });
    const auth = useAuthStore();
    expect(await auth.verifyTwoFactor('p', '123456', true)).toEqual({ kind: 'ok' });
    await auth.logout();
    api.routes['POST /auth/2fa/verify'] = { body: { token: 't3' } };
    await auth.verifyTwoFactor('p', '1', false);
    await auth.login('ayse', 'pw');
    expect(localStorage.getItem('trustToken')).toBe('TR');
    expect(api.requests.find((r) => r.path === '/auth/login').body.trustToken).toBe('TR');
  });

  it('a failed second factor carries the fresh pending token', async () => {
    stubFetch({ 'POST /auth/2fa/verify': { status: 400, body: { error: 'Kod hatalı', pendingToken: 'p2' } } });
    expect(await useAuthStore().verifyTwoFactor('p', '0', false)).toEqual({ kind: 'error', error: 'Kod hatalı', pendingToken: 'p2' });
  });
});

describe('fetchMe and the lock', () => {
  async function signedIn(meAnswer) {
    localStorage.setItem('authToken', 'tok');
    stubFetch({ 'GET /auth/me': meAnswer });
    const auth = useAuthStore();
    await auth.init();
    return auth;
  }

  it.each([
    ['account_frozen', 'Unauthorized', ''],
    ['session_frozen', 'Bu cihaz donduruldu', 'Bu cihaz donduruldu'],
  ])('401 with %s locks without signing out', async (reason, error, lockReason) => {
    const auth = await signedIn({ status: 401, headers: { 'x-auth-reason': reason }, body: { error } });
    expect(auth).toMatchObject({ ready: true, locked: reason, lockReason, isAuthenticated: true });
  });

  it('another 401 signs out; a server error changes nothing', async () => {
    let auth = await signedIn({ status: 401, body: { error: 'Unauthorized' } });
    expect(auth.isAuthenticated).toBe(false);
    expect(localStorage.getItem('authToken')).toBe(null);
    setActivePinia(createPinia());
    auth = await signedIn({ status: 500, body: {} });
    expect(auth.isAuthenticated).toBe(true);
  });

  it('checkLock is true once the freeze is lifted', async () => {
    const auth = await signedIn({ status: 401, headers: { 'x-auth-reason': 'session_frozen' } });
    expect(await auth.checkLock()).toBe(false);
    stubFetch({ 'GET /auth/me': me });
    expect(await auth.checkLock()).toBe(true);
  });
});

describe('register and codes', () => {
  it('registration without token or flag is ok and stays signed out', async () => {
    const api = stubFetch({ 'POST /auth/register': { body: {} } });
    const auth = useAuthStore();
    expect(await auth.register('yeni', 'y@x', 'password1')).toEqual({ kind: 'ok' });
    expect(auth.isAuthenticated).toBe(false);
    expect(api.requests[0].headers).toMatchObject({ 'X-Device-Platform': 'web' });
  });

  it('a code without token or flag fails', async () => {
    stubFetch({ 'POST /auth/verify-ip': { body: {} } });
    expect(await useAuthStore().verifyCode('ip', 4, '1')).toEqual({ kind: 'error', error: 'Doğrulama başarısız' });
  });
});

describe('returnTo', () => {
  it.each([
    [null, '/home'],
    ['/storage/notes?sort=az', '/storage/notes?sort=az'],
    ['/verify?method=2fa', '/home'],
    ['/login', '/home'],
    ['/register', '/home'],
    ['/forgot/x', '/home'],
    ['/loginx', '/loginx'],
    ['/locked', '/locked'],
  ])('%s → %s', (saved, target) => {
    if (saved) sessionStorage.setItem('auth.returnTo', saved);
    expect(returnTo()).toBe(target);
  });
});
