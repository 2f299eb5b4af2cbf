import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { mount, flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter } from 'vue-router';
import { buildRouter, routes } from './router.js';
import { isMobile } from '../core/isMobile.js';
import { stubFetch } from '../testing/stubFetch.js';
import AppShell from './AppShell.vue';
import PlaceholderPage from './PlaceholderPage.vue';

let pinia;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  localStorage.clear();
  sessionStorage.clear();
  stubFetch({});
});
afterEach(() => vi.unstubAllGlobals());

describe('routes and guards', () => {
  async function at(path) {
    const r = buildRouter(createMemoryHistory());
    await r.push(path);
    return r;
  }

  it('unknown paths and the root go to /home', async () => {
    expect((await at('/foo')).currentRoute.value.fullPath).toBe('/home');
    expect((await at('/')).currentRoute.value.fullPath).toBe('/home');
    expect((await at('/share/abc')).currentRoute.value.name).toBe('public-share');
  });

  it('remembers the screen left for a sign-in screen, never the first route', async () => {
    const r = await at('/login');
    expect(sessionStorage.getItem('auth.returnTo')).toBe(null);
    await r.push('/storage/notes?sort=az');
    await r.push('/login');
    expect(sessionStorage.getItem('auth.returnTo')).toBe('/storage/notes?sort=az');
    await r.push('/register');
    expect(sessionStorage.getItem('auth.returnTo')).toBe('/storage/notes?sort=az');
  });

  it('every screen but the placeholder loads when first shown', () => {
    const screens = routes.filter((r) => r.component && r.meta.layout !== 'auth' && r.name !== 'module-disabled');
    expect(screens.length).toBeGreaterThan(20);
    for (const r of screens) expect(r.component === PlaceholderPage || typeof r.component === 'function').toBe(true);
    expect(screens.filter((r) => typeof r.component === 'function').map((r) => r.path)).toContain('/home');
  });

  it('screens of the web platform only are hidden elsewhere and the reverse', async () => {
    expect((await at('/server/ssh')).currentRoute.value.fullPath).toBe('/home');
    expect((await at('/server/mail')).currentRoute.value.fullPath).toBe('/server/mail');
  });
});

describe('layout', () => {
  it.each([
    [640, true],
    [641, false],
  ])('%i px wide is mobile: %s', (width, mobile) => {
    Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
    window.dispatchEvent(new Event('resize'));
    expect(isMobile.value).toBe(mobile);
  });
});

describe('screen cache', () => {
  it('keys instances by the path without its query', async () => {
    let created = 0;
    const Screen = defineComponent({
      setup() {
        const n = ++created;
        return () => h('div', { class: 'screen' }, `instance ${n}`);
      },
    });
    const table = routes.map((r) => (r.component && r.path.startsWith('/storage') ? { ...r, component: Screen } : r));
    const router = createRouter({ history: createMemoryHistory(), routes: table });
    await router.push('/storage/files?tab=a');
    const wrapper = mount(AppShell, { global: { plugins: [pinia, router], directives: { tooltip: {} } } });
    await flushPromises();
    expect(wrapper.find('.screen').text()).toBe('instance 1');
    await router.push('/storage/files?tab=b');
    await flushPromises();
    expect(wrapper.find('.screen').text()).toBe('instance 1');
    await router.push('/storage/shared');
    await flushPromises();
    expect(wrapper.find('.screen').text()).toBe('instance 2');
    await router.push('/storage/files');
    await nextTick();
    expect(wrapper.find('.screen').text()).toBe('instance 1');
    wrapper.unmount();
  });
});
