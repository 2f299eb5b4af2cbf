import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../testing/mountScreen.js';
import { stubFetch } from '../testing/stubFetch.js';

afterEach(() => {
  uninstallFake();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const signedIn = { body: { token: 'neu', user: { id: 2, username: 'ayse' } } };

// Each sign-in screen, when the device cannot store the token.
describe('a token that cannot be stored', () => {
  it.each([
    ['/login', () => import('./LoginView.vue'), { username: 'ayse', password: 'sifre123' }, 'POST /auth/login'],
    ['/register', () => import('./RegisterView.vue'), { username: 'ayse', email: 'a@x', password: 'sifre123' }, 'POST /auth/register'],
    ['/verify?method=email&userId=5', () => import('./VerifyView.vue'), { code: '123456' }, 'POST /auth/verify-email'],
  ])('%s shows the error line and stays signed out', async (path, load, fields, call) => {
    stubFetch({ [call]: signedIn });
    const { wrapper, fake } = await mountScreen(load, { path, desktop: true });
    fake.on('plugin:store|save', () => {
      throw 'Dosya yazılamadı: Disk dolu';
    });
    for (const [name, value] of Object.entries(fields)) await wrapper.find(`input[name="${name}"]`).setValue(value);
    await wrapper.find('form').trigger('submit');
    await flushPromises();
    expect(wrapper.find('.err').text()).toBe('Oturum kaydedilemedi: Dosya yazılamadı: Disk dolu');
    expect(wrapper.find('button[type="submit"]').attributes('disabled')).toBeUndefined();
    const { useAuthStore } = await import('./store.js');
    expect(useAuthStore().isAuthenticated).toBe(false);
  });
});
