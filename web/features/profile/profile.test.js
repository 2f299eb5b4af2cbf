import { afterEach, describe, expect, it, vi } from 'vitest';
import { accountApi, avatarUrl } from './accountApi.js';
import { badgeLabel } from '../../core/badges.js';
import { API_BASE } from '../../core/config.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { flushPromises } from '@vue/test-utils';
import { mountScreen } from '../../testing/mountScreen.js';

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

describe('account page rules', () => {
  it('refuses a user name shorter than three characters after trimming', async () => {
    const { usernameError } = await import('./rules.js');
    expect(['ab', '  ab  ', 'abc'].map(usernameError)).toEqual(['Kullanıcı adı en az 3 karakter', 'Kullanıcı adı en az 3 karakter', '']);
  });

  it.each([
    ['image/png', 5242880, ''],
    ['image/png', 5242881, 'Avatar en fazla 5 MB olabilir'],
    ['image/bmp', 10, 'Avatar yalnız PNG, JPG, WEBP ya da GIF olabilir'],
    ['IMAGE/PNG', 10, ''],
    ['image/jpg', 10, ''],
    ['', 10, 'Avatar yalnız PNG, JPG, WEBP ya da GIF olabilir'],
  ])('avatar %s of %i bytes', async (type, size, error) => {
    const { avatarError } = await import('./rules.js');
    expect(avatarError({ type, size })).toBe(error);
  });

  it.each([
    ['a@b.c', true],
    ['a@b', false],
    [' a@b.c', false],
    ['a@@b.c', false],
  ])('e-mail %j valid: %s', async (text, ok) => {
    const { emailValid } = await import('./rules.js');
    expect(emailValid(text)).toBe(ok);
  });

  it('two-step codes lose their spaces and need six characters', async () => {
    const { enableCode } = await import('./rules.js');
    expect(['123 456', '12345', ' 1 2 3 4 5 6 '].map(enableCode)).toEqual(['123456', '', '123456']);
  });

  it.each([
    ['no password', '', '', false, { error: 'Şifreni gir' }],
    ['two-step off sends the password alone', 'pw', '123456', false, { password: 'pw' }],
    ['two-step on needs the code', 'pw', ' 12345 ', true, { error: 'Doğrulama kodunu gir' }],
    ['two-step on sends the trimmed code', 'pw', ' 123456 ', true, { password: 'pw', code: '123456' }],
  ])('deletion: %s', async (_, password, code, on, body) => {
    const { deletion } = await import('./rules.js');
    expect(deletion(password, code, on)).toEqual(body);
  });

  it('a profile without bio and flags is not dirty until a value changes', async () => {
    const { editCopy, isDirty } = await import('./rules.js');
    const loaded = { username: 'demo' };
    const edit = editCopy(loaded);
    expect(edit).toEqual({ username: 'demo', bio: '', isProfilePublic: true, allowGroupInvites: true, allowWorkspaceInvites: true });
    expect(isDirty(loaded, edit)).toBe(false);
    expect(isDirty(loaded, { ...edit, allowGroupInvites: false })).toBe(true);
    expect(isDirty({ ...loaded, bio: null }, { ...edit, bio: 'x' })).toBe(true);
  });

  it.each([
    ['usage', false, 'profile', 'usage'],
    ['agent', true, 'profile', 'agent'],
    ['agent', false, 'usage', 'profile'],
    ['security', true, 'usage', 'usage'],
    [undefined, true, 'profile', 'profile'],
  ])('query tab %s (agent offered: %s) from %s gives %s', async (query, offered, current, tab) => {
    const { tabFromQuery } = await import('./rules.js');
    expect(tabFromQuery(query, offered, current)).toBe(tab);
  });

  it('own page: names compared without case; activity keys shown as their text or themselves', async () => {
    const { sameUser } = await import('./rules.js');
    const { activityLabel } = await import('./activityLabels.js');
    expect([sameUser('Ali', 'ali'), sameUser('ali', 'veli'), sameUser('', '')]).toEqual([true, false, false]);
    expect(['login', 'something_new', 'constructor'].map(activityLabel)).toEqual(['Giriş yapıldı', 'something_new', 'constructor']);
  });
});

describe('signed-in devices', () => {
  const now = Date.parse('2026-03-31T12:00:00Z');
  const ago = (s) => new Date(now - s * 1000).toISOString();

  it.each([
    ['59 s', ago(59), 'az önce'],
    ['60 s', ago(60), '1 dk önce'],
    ['119 min', ago(119 * 60), '1 sa önce'],
    ['a day', ago(86400), 'date'],
    ['the future', new Date(now + 5000).toISOString(), 'az önce'],
    ['missing', null, '—'],
  ])('last seen %s', async (_, value, text) => {
    const { lastSeenText } = await import('./sessions.js');
    const { trDate } = await import('../../core/format.js');
    expect(lastSeenText(value, now)).toBe(text === 'date' ? trDate(new Date(now - 86400000), 'medium') : text);
  });

  it('row texts: agents cut after 40 characters, the sync device, the tag and the platform', async () => {
    const { agentText, platformLabel, sessionTag, syncText } = await import('./sessions.js');
    expect(agentText('a'.repeat(40))).toBe('a'.repeat(40));
    expect(agentText('a'.repeat(41))).toBe(`${'a'.repeat(40)}…`);
    expect([syncText({ name: 'Ofis', status: 'active' }), syncText({ name: 'Ofis', status: 'revoked' }), syncText(null)]).toEqual([
      'Ofis · senkron açık',
      'Ofis · revoked',
      'senkron yok',
    ]);
    expect([sessionTag({ isCurrent: true, isFrozen: true }), sessionTag({ isFrozen: true, online: true }), sessionTag({ online: true }), sessionTag({})]).toEqual([
      'bu cihaz',
      'dondurulmuş',
      'çevrimiçi',
      '',
    ]);
    expect(['macos', 'beos', undefined].map(platformLabel)).toEqual(['macOS', 'beos', '?']);
  });

  it('confirmations name the device, or "Bu cihaz" without a name', async () => {
    const { confirmation } = await import('./sessions.js');
    expect(confirmation('freeze', { deviceName: '' }).message).toBe(
      'Bu cihaz hiçbir istek yapamaz, senkronu durur. İstediğin zaman çözebilirsin.',
    );
    expect(confirmation('others', null, 3)).toMatchObject({ message: '3 cihazın oturumu kapatılacak; bu cihaz açık kalır.', ok: 'Hepsinden çık' });
  });
});

describe('usage panel figures', () => {
  it.each([
    [null, '—'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
  ])('size of %s', async (bytes, text) => {
    const { usageSize } = await import('./usage.js');
    expect(usageSize(bytes)).toBe(text);
  });

  it.each([
    ['no quota', { quotaMb: 0, bytes: 5 }, null, '', 'Kota: sınırsız'],
    ['over 100 %', { percent: 120 }, 100, 'danger', "Kotanın %100'i"],
    ['80 %', { percent: 80 }, 80, '', "Kotanın %80'i"],
    ['81 %', { percent: 81 }, 81, 'warning', "Kotanın %81'i"],
    ['95 %', { percent: 95 }, 95, 'warning', "Kotanın %95'i"],
    ['96 %', { percent: 96 }, 96, 'danger', "Kotanın %96'i"],
    ['from the quota, with trash', { quotaMb: 100, bytes: 52428800, trashFiles: 2, trashBytes: 2048 }, 50, '', "Kotanın %50'i (100 MB) · çöpte 2 dosya, 2.0 KB"],
  ])('quota: %s', async (_, storage, share, cls, line) => {
    const { quotaClass, quotaLine, quotaShare } = await import('./usage.js');
    expect(quotaShare(storage)).toBe(share);
    if (share !== null) expect(quotaClass(share)).toBe(cls);
    expect(quotaLine(storage)).toBe(line);
  });

  it('the gain appears only when the logical size exceeds the stored one', async () => {
    const { gainText } = await import('./usage.js');
    expect(gainText({ logicalBytes: 4096, storedBytes: 1024 })).toBe('Blok tekilleştirme kazancı: 3.0 KB (%75)');
    expect(gainText({ logicalBytes: 1024, storedBytes: 1024 })).toBe('');
    expect(gainText({})).toBe('');
  });

  it.each([
    ['31 March', new Date(2025, 2, 31), ['2025-03', '2025-02', '2025-01', '2024-12', '2024-11', '2024-10'], 'Mart 2025'],
    ['January', new Date(2025, 0, 15), ['2025-01', '2024-12', '2024-11', '2024-10', '2024-09', '2024-08'], 'Ocak 2025'],
  ])('months on %s', async (_, now, values, first) => {
    const { months } = await import('./usage.js');
    const list = months(now);
    expect(list.map((m) => m.value)).toEqual(values);
    expect(list[0].label).toBe(first);
  });
});

describe('account page tabs', () => {
  it('what is typed into the security forms stays across a tab switch', async () => {
    stubFetch({ 'GET /auth/me': { status: 200, body: { username: 'demo', email: 'demo@example.test' } } });
    const { wrapper } = await mountScreen(() => import('./ProfileView.vue'), { path: '/profile', user: { id: 1, username: 'demo' }, attachTo: document.body });
    await flushPromises();
    const tab = async (label) => {
      await wrapper.findAll('[role="tab"]').find((t) => t.text() === label).trigger('click');
      await flushPromises();
    };
    await tab('Güvenlik');
    await wrapper.find('#mail-password').setValue('gizli-1');
    await tab('Profil');
    await tab('Güvenlik');
    expect(wrapper.find('#mail-password').element.value).toBe('gizli-1');
    wrapper.unmount();
  });
});
