import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { provideSignedIn } from '../core/signedIn.js';
import { apiClient } from '../core/api.js';
import { kvStore, tokenStore, TRUST_TOKEN_KEY } from '../core/tokenStore.js';
import { deviceHeaders, getDeviceInfo } from '../core/device.js';
import { errorText } from '../core/native/bridge.js';

const FROZEN = ['session_frozen', 'account_frozen'];

// The error line of a sign-in whose token could not be stored on this device.
export function sessionFailure(e) {
  const text = errorText(e);
  return text ? `Oturum kaydedilemedi: ${text}` : 'Oturum kaydedilemedi';
}
export const isFrozenReason = (r) => FROZEN.includes(r);

const shortUser = (u) => ({
  id: u.id,
  username: u.username,
  isAdmin: u.isAdmin ?? false,
  badge: u.badge ?? 'none',
  email: u.email,
});
const fullUser = (u) => ({
  ...shortUser(u),
  avatarFileId: u.avatarFileId ?? undefined,
  twoFactorEnabled: u.twoFactorEnabled ?? false,
});
const fail = (r, fallback) => ({ kind: 'error', error: (r && r.error) || fallback });
const verify = (d, method) => ({
  kind: 'verify',
  method,
  pendingUserId: d.pendingUserId,
  maskedEmail: d.maskedEmail,
});

// The signed-in user and the platform's "/auth/" endpoints.
export const useAuthStore = defineStore('auth', () => {
  const token = ref(null);
  const user = ref(null);
  const ready = ref(false);
  const locked = ref(null);
  const lockReason = ref('');
  const isAuthenticated = computed(() => typeof token.value === 'string' && token.value !== '');
  const isAdmin = computed(() => Boolean(user.value && user.value.isAdmin));

  // The token is kept only once it is stored: a failing store leaves the
  // user signed out and rejects.
  async function applySession(newToken, u) {
    await tokenStore.set(newToken);
    token.value = newToken;
    if (u) user.value = shortUser(u);
    locked.value = null;
    lockReason.value = '';
    await fetchMe();
  }

  async function login(username, password) {
    const device = await getDeviceInfo();
    const trustToken = await kvStore.get(TRUST_TOKEN_KEY).catch(() => null);
    const body = { username, password, deviceName: device.deviceName, platform: device.platform };
    if (trustToken) body.trustToken = trustToken;
    const r = await apiClient.post('/auth/login', body);
    if (!r.ok || !r.data) return fail(r, 'Giriş başarısız');
    const d = r.data;
    if (d.requiresTwoFactor && d.pendingToken) return { kind: '2fa', pendingToken: d.pendingToken };
    if (d.requiresEmailVerification && d.pendingUserId) return verify(d, 'email');
    if (d.requiresIpVerification && d.pendingUserId) return verify(d, 'ip');
    if (d.token) {
      await applySession(d.token, d.user);
      return { kind: 'ok' };
    }
    return { kind: 'error', error: 'Beklenmeyen yanıt' };
  }

  async function verifyTwoFactor(pendingToken, code, trustDevice) {
    const device = await getDeviceInfo();
    const r = await apiClient.post('/auth/2fa/verify', {
      pendingToken,
      code,
      trustDevice: Boolean(trustDevice),
      deviceName: device.deviceName,
      platform: device.platform,
    });
    if (!r.ok) {
      const out = fail(r, 'Kod doğrulanamadı');
      if (r.body && r.body.pendingToken) out.pendingToken = r.body.pendingToken;
      return out;
    }
    const d = r.data || {};
    if (d.trustToken) await kvStore.set(TRUST_TOKEN_KEY, d.trustToken);
    if (!d.token) return { kind: 'error', error: 'Beklenmeyen yanıt' };
    await applySession(d.token, d.user);
    return { kind: 'ok' };
  }

  async function register(username, email, password) {
    const r = await apiClient.post('/auth/register', { username, email, password }, await deviceHeaders());
    if (!r.ok) return fail(r, 'Kayıt başarısız');
    const d = r.data || {};
    if (d.requiresEmailVerification && d.pendingUserId) return verify(d, 'email');
    if (d.token) await applySession(d.token, d.user);
    return { kind: 'ok' };
  }

  async function verifyCode(method, userId, code) {
    const path = method === 'email' ? '/auth/verify-email' : '/auth/verify-ip';
    const r = await apiClient.post(path, { userId, code }, await deviceHeaders());
    if (!r.ok) return fail(r, 'Doğrulama başarısız');
    const d = r.data || {};
    if (d.requiresTwoFactor && d.pendingToken) return { kind: '2fa', pendingToken: d.pendingToken };
    if (d.token) {
      await applySession(d.token, d.user);
      return { kind: 'ok' };
    }
    return { kind: 'error', error: 'Doğrulama başarısız' };
  }

  async function resendEmailCode(userId) {
    const r = await apiClient.post('/auth/resend-email-verification', { userId });
    return r.ok ? { ok: true } : { ok: false, error: r.error };
  }

  async function forgotPassword(email) {
    const r = await apiClient.post('/auth/forgot-password', { email });
    return r.ok ? { ok: true, maskedEmail: r.data && r.data.maskedEmail } : { ok: false, error: r.error };
  }

  async function registerEnabled() {
    const r = await apiClient.get('/auth/register-status');
    return Boolean(r.ok && r.data && r.data.enabled);
  }

  async function fetchMe() {
    if (!token.value) return;
    const r = await apiClient.get('/auth/me');
    if (r.ok && r.data) {
      user.value = fullUser(r.data);
      locked.value = null;
      lockReason.value = '';
    } else if (r.status === 401 && isFrozenReason(r.authReason)) {
      locked.value = r.authReason;
      lockReason.value = r.error && r.error !== 'Unauthorized' ? r.error : '';
    } else if (r.status === 401) {
      await logout();
    }
  }

  async function checkLock() {
    if (!token.value) return false;
    await fetchMe();
    return locked.value === null && Boolean(token.value);
  }

  function setLocked(reason, message) {
    locked.value = reason;
    if (message !== undefined) lockReason.value = message;
  }

  async function logout() {
    token.value = null;
    user.value = null;
    locked.value = null;
    lockReason.value = '';
    await tokenStore.clear().catch(() => {});
  }

  async function init() {
    try {
      const saved = await tokenStore.get();
      if (saved) {
        token.value = saved;
        await fetchMe();
      }
    } catch {
      // an unreadable token store counts as signed out
    } finally {
      ready.value = true;
    }
  }

  return {
    token,
    user,
    ready,
    locked,
    lockReason,
    isAuthenticated,
    isAdmin,
    login,
    verifyTwoFactor,
    register,
    verifyCode,
    resendEmailCode,
    forgotPassword,
    registerEnabled,
    fetchMe,
    checkLock,
    setLocked,
    logout,
    init,
  };
});

// web/core reaches the sign-in through its own small interface.
provideSignedIn(() => useAuthStore());
