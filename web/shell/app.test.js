import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, flushPromises } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { createMemoryHistory } from 'vue-router';
import { installFakeNative } from '../core/native/fake.js';
import { FakeHubConnection } from '../hub/fakeHubConnection.js';

vi.mock('../hub/hubConnection.js', () => ({
  buildConnection: (token) => new FakeHubConnection(token),
  DISCONNECTED: 'Disconnected',
}));

// The application root inside the program, against scripted platform answers.
let fake;
let check;
let hold;
beforeEach(() => {
  vi.resetModules();
  check = { updateAvailable: false };
  hold = null;
  fake = installFakeNative({
    commands: { app_platform: 'linux-x86_64', 'plugin:app|version': '0.1.2', 'plugin:deep-link|get_current': null },
    http: (req) => {
      if (req.url.includes('/app/updates/check')) {
        const answer = { status: 200, body: JSON.stringify(check) };
        return hold ? hold.then(() => answer) : answer;
      }
      return { status: 404, body: '{}' };
    },
  });
});
afterEach(() => fake.uninstall());

async function mountApp() {
  const { default: App } = await import('./App.vue');
  const { buildRouter } = await import('./router.js');
  const pinia = createPinia();
  const router = buildRouter(createMemoryHistory());
  const w = mount(App, { global: { plugins: [pinia, router], directives: { tooltip: {} } } });
  await router.push('/home');
  return w;
}

describe('App', () => {
  it('shows the boot screen until the first update check ends, then the shell', async () => {
    let release;
    hold = new Promise((r) => (release = r));
    const w = await mountApp();
    expect(w.text()).toContain('Güncelleme kontrol ediliyor…');
    await vi.waitFor(() => expect(fake.callsOf('plugin:http|fetch_send').length).toBeGreaterThan(0), { timeout: 5000 });
    expect(w.find('.topbar').exists()).toBe(false);
    release();
    await vi.waitFor(() => expect(w.find('.topbar').exists()).toBe(true), { timeout: 5000 });
    w.unmount();
  });

  it('a mandatory update hides every screen', async () => {
    check = { updateAvailable: true, version: '9.0.0', hard: true };
    fake.on('plugin:updater|check', null);
    const w = await mountApp();
    await vi.waitFor(() => expect(w.find('.update').exists()).toBe(true), { timeout: 5000 });
    await flushPromises();
    expect(w.find('.topbar').exists()).toBe(false);
    expect(w.find('.boot').exists()).toBe(false);
    expect(w.text()).toContain('Zorunlu güncelleme: 9.0.0');
    expect(w.text()).toContain('Güncelleme paketi bulunamadı (latest.json)');
    expect(w.text()).not.toContain('Sonra');
    w.unmount();
  });
});
