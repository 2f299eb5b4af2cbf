import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { createMemoryHistory, createRouter } from 'vue-router';
import RegisterView from './RegisterView.vue';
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

describe('register screen', () => {
  it.each([
    ['ab', 'password1', 'Kullanıcı adı 3–32 karakter; yalnız harf, rakam, nokta, alt çizgi ve tire'],
    ['ay se', 'password1', 'Kullanıcı adı 3–32 karakter; yalnız harf, rakam, nokta, alt çizgi ve tire'],
    ['ayşe', 'password1', 'Kullanıcı adı 3–32 karakter; yalnız harf, rakam, nokta, alt çizgi ve tire'],
    ['a.b_c-9', 'short', 'Şifre en az 8 karakter olmalı'],
    ['', 'password1', 'Tüm alanlar gerekli'],
  ])('%s / %s is refused before any request', async (name, password, error) => {
    const api = stubFetch({});
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: RegisterView }] });
    const w = mount(RegisterView, { global: { plugins: [createPinia(), router], directives: { tooltip: {} } } });
    await w.find('input[name=username]').setValue(name);
    await w.find('input[name=email]').setValue('a@b.c');
    await w.find('input[name=password]').setValue(password);
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(w.find('p.err').text()).toBe(error);
    expect(api.requests).toEqual([]);
    expect(w.find('input[name=username]').attributes('maxlength')).toBe('32');
  });
});
