import { vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter, RouterView } from 'vue-router';
import { h, KeepAlive } from 'vue';
import PrimeVue from 'primevue/config';
import Tooltip from 'primevue/tooltip';
import { installFakeNative } from '../core/native/fake.js';

let fake = null;

// Mounts a screen as the shell shows it: inside the screen cache, under a
// memory router at `path`, with Pinia and PrimeVue (tooltip directive). The
// page's modules are loaded afresh, after the fake bridge went in for a
// desktop test, so import the screen's own modules after this call (or
// through `loadScreen`):
//
//   const { wrapper, router, fake } = await mountScreen(() => import('./SshView.vue'), {
//     path: '/server/ssh', desktop: true, native: { commands: { ssh_list: [] } },
//     user: { id: 7, username: 'ayse' },
//   });
//
// Options: `route` the route pattern of the screen (default `path`), e.g.
// "/share/:code", and `name` its name; `desktop` installs the fake bridge with the `native`
// options of installFakeNative; `user` signs that user in (token "test-token");
// without it nobody is signed in. Other paths render an empty page, so the
// screen may navigate away and back (router.push); openLink navigates this
// router. Returns { wrapper (the cache host), screen (the screen's wrapper),
// router, pinia, fake (the bridge of a desktop test, else null) }.
export async function mountScreen(loadScreen, options = {}) {
  const { path = '/', desktop = false, native = {}, user = null } = options;
  uninstallFake();
  vi.resetModules();
  if (desktop) fake = installFakeNative({ ...native, commands: { app_platform: 'linux-x86_64', ...native.commands } });
  const { default: screen } = await loadScreen();
  const pinia = createPinia();
  setActivePinia(pinia);
  await signIn(user);
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: options.route || path.split('?')[0], name: options.name, component: screen },
      { path: '/:rest(.*)*', component: { render: () => null } },
    ],
  });
  const { registerLinkRouter } = await import('../core/links.js');
  const { ScreenFrame } = await import('../core/screen.js');
  registerLinkRouter(router);
  await router.push(path);
  await router.isReady();
  const Host = {
    render: () =>
      h(RouterView, null, {
        default: ({ Component, route }) =>
          h(KeepAlive, null, [Component ? h(ScreenFrame, { key: route.path }, () => h(Component)) : null]),
      }),
  };
  const wrapper = mount(Host, {
    attachTo: options.attachTo,
    global: { plugins: [pinia, router, [PrimeVue, { theme: 'none' }]], directives: { tooltip: Tooltip } },
  });
  await flushPromises();
  return { wrapper, screen: wrapper.findComponent(screen), router, pinia, fake };
}

async function signIn(user) {
  const { useAuthStore } = await import('../auth/store.js');
  const { tokenStore } = await import('../core/tokenStore.js');
  const auth = useAuthStore();
  if (!user) await tokenStore.clear();
  else {
    await tokenStore.set('test-token');
    auth.token = 'test-token';
    auth.user = { isAdmin: false, badge: 'none', ...user };
  }
  auth.ready = true;
}

// Removes the fake bridge of the last desktop test.
export function uninstallFake() {
  if (fake) fake.uninstall();
  fake = null;
}
