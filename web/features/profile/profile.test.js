import { afterEach, describe, expect, it, vi } from 'vitest';
import { accountApi, avatarUrl } from './accountApi.js';
import { badgeLabel } from './badges.js';
import { API_BASE } from '../../core/config.js';
import { stubFetch } from '../../testing/stubFetch.js';

afterEach(() => vi.unstubAllGlobals());

describe('accountApi requests', () => {
  it.each([
    ['me', () => accountApi.me(), 'GET', '/auth/me'],
    [
      'update takes one object and sends only the profile fields',
      () => accountApi.update({ username: 'ayşe', bio: 'b', isProfilePublic: true, allowGroupInvites: false, allowWorkspaceInvites: true, email: 'x' }),
      'PUT',
      '/auth/profile',
      { username: 'ayşe', bio: 'b', isProfilePublic: true, allowGroupInvites: false, allowWorkspaceInvites: true },
    ],
    ['public profile, name encoded', () => accountApi.publicProfile('ayşe/x'), 'GET', `/auth/profile/${encodeURIComponent('ayşe/x')}`],
    ['activity, defaults', () => accountApi.activity(), 'GET', '/auth/activity?page=1&pageSize=30'],
    ['activity, the page asks 40', () => accountApi.activity(1, 40), 'GET', '/auth/activity?page=1&pageSize=40'],
    ['delete avatar', () => accountApi.deleteAvatar(), 'DELETE', '/auth/avatar'],
    ['password', () => accountApi.changePassword('a', 'b'), 'POST', '/auth/change-password', { currentPassword: 'a', newPassword: 'b' }],
    ['e-mail', () => accountApi.changeEmail('n@x', 'p'), 'PUT', '/auth/email', { newEmail: 'n@x', password: 'p' }],
    ['delete account without a code', () => accountApi.deleteAccount('p'), 'POST', '/auth/delete-account', { password: 'p' }],
    ['delete account with a code', () => accountApi.deleteAccount('p', '123456'), 'POST', '/auth/delete-account', { password: 'p', code: '123456' }],
    ['sessions', () => accountApi.sessions(), 'GET', '/auth/sessions'],
    ['revoke', () => accountApi.revokeSession('s/1'), 'POST', '/auth/sessions/s%2F1/revoke'],
    ['freeze', () => accountApi.freezeSession(2), 'POST', '/auth/sessions/2/freeze'],
    ['unfreeze', () => accountApi.unfreezeSession(2), 'POST', '/auth/sessions/2/unfreeze'],
    ['delete session', () => accountApi.deleteSession(2), 'DELETE', '/auth/sessions/2'],
    ['revoke others', () => accountApi.revokeOtherSessions(), 'POST', '/auth/sessions/revoke-others'],
    ['two-step state', () => accountApi.twoFactor(), 'GET', '/auth/2fa'],
    ['two-step setup', () => accountApi.twoFactorSetup(), 'POST', '/auth/2fa/setup'],
    ['two-step enable', () => accountApi.twoFactorEnable('1'), 'POST', '/auth/2fa/enable', { code: '1' }],
    ['two-step disable', () => accountApi.twoFactorDisable('p', '1'), 'POST', '/auth/2fa/disable', { password: 'p', code: '1' }],
    ['recovery codes', () => accountApi.twoFactorRecoveryCodes('1'), 'POST', '/auth/2fa/recovery-codes', { code: '1' }],
  ])('%s', async (_, call, method, path, body) => {
    const api = stubFetch({ [`${method} ${path.split('?')[0]}`]: { status: 200, body: {} } });
    expect(await call()).toMatchObject({ ok: true, status: 200 });
    expect(api.requests[0]).toMatchObject({ method, path });
    expect(api.requests[0].body).toEqual(body);
  });

  it('uploads the avatar as the one field "file"', async () => {
    const api = stubFetch({ 'POST /auth/avatar': { status: 200, body: {} } });
    await accountApi.uploadAvatar(new File(['png'], 'a.png', { type: 'image/png' }));
    expect([...api.requests[0].body.keys()]).toEqual(['file']);
  });

  it.each([
    ['f1', `${API_BASE}/auth/avatar/f1`],
    ['', ''],
    [null, ''],
  ])('avatarUrl(%s)', (id, url) => expect(avatarUrl(id)).toBe(url));
});

describe('badge labels', () => {
  it.each([
    ['none', 'Üye'],
    ['bronze', 'Bronz'],
    ['silver', 'Gümüş'],
    ['gold', 'Altın'],
    ['platinum', 'Platin'],
    [undefined, 'Üye'],
    ['', 'Üye'],
    ['diamond', 'diamond'],
    ['toString', 'toString'],
  ])('%s → %s', (badge, label) => expect(badgeLabel(badge)).toBe(label));
});
