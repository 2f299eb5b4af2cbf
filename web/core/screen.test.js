import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../testing/mountScreen.js';

afterEach(() => {
  uninstallFake();
  vi.useRealTimers();
  localStorage.clear();
});

// A screen built from the composables under test, loaded after the fake.
function probe(setup) {
  return async () => {
    const screen = await import('./screen.js');
    const listeners = await import('./listeners.js');
    const { useFlash } = await import('./flash.js');
    const { useSignedIn } = await import('./signedIn.js');
    const tools = { ...screen, ...listeners, useFlash, useSignedIn };
    return { default: defineComponent({ setup: () => setup(tools) || (() => h('div')) }) };
  };
}

describe('useScreenRefresh', () => {
  it('loads on mount, when shown again, and on a sign-in change only while shown', async () => {
    const load = vi.fn();
    const { router } = await mountScreen(probe(({ useScreenRefresh }) => useScreenRefresh(load)), { path: '/notes' });
    expect(load).toHaveBeenCalledTimes(1);
    const { useSignedIn } = await import('./signedIn.js');
    const auth = useSignedIn();
    auth.token = 'a';
    await nextTick();
    expect(load).toHaveBeenCalledTimes(2);
    await router.push('/elsewhere');
    auth.token = 'b';
    await nextTick();
    expect(load).toHaveBeenCalledTimes(2);
    await router.push('/notes');
    await flushPromises();
    expect(load).toHaveBeenCalledTimes(3);
  });

  it('waits for the stored sign-in before the first load', async () => {
    const load = vi.fn();
    await mountScreen(
      probe(({ useScreenRefresh, useSignedIn }) => {
        useSignedIn().ready = false;
        useScreenRefresh(load);
      }),
    );
    expect(load).not.toHaveBeenCalled();
    const { useSignedIn } = await import('./signedIn.js');
    const auth = useSignedIn();
    auth.token = 'a';
    auth.ready = true;
    await nextTick();
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe('useActiveRoute', () => {
  it('a cached screen sees its own route changes and nobody else’s', async () => {
    const seen = [];
    const { router } = await mountScreen(
      probe(({ useActiveRoute }) => {
        const route = useActiveRoute();
        return () => (seen.push(route.query.tab || ''), h('div'));
      }),
      { path: '/storage/sync?tab=files' },
    );
    await router.push('/profile?tab=usage');
    await router.push('/profile?tab=agent');
    await flushPromises();
    expect(seen).toEqual(['files']);
    await router.push('/storage/sync?tab=conflicts');
    await flushPromises();
    expect(seen).toEqual(['files', 'conflicts']);
  });
});

describe('useQueryVisits', () => {
  it('applies a link query on a change and on every showing from the cache, once each, never without the key', async () => {
    const seen = [];
    const { router } = await mountScreen(
      probe(({ useActiveRoute, useQueryVisits }) => {
        const route = useActiveRoute();
        useQueryVisits(route, ['p'], () => seen.push(route.query.p));
      }),
      { path: '/gamemanager' },
    );
    const visit = async (to) => {
      await router.push(to);
      await flushPromises();
    };
    await visit('/gamemanager?p=1');
    await visit('/home');
    await visit('/gamemanager?p=1');
    await visit('/home');
    await visit('/gamemanager?p=2');
    await visit('/gamemanager');
    await visit('/home');
    await visit('/gamemanager');
    expect(seen).toEqual(['1', '1', '2']);
  });
});

describe('useFlash', () => {
  it('the newest text wins and each timer clears only its own text', async () => {
    vi.useFakeTimers();
    let f;
    await mountScreen(probe(({ useFlash }) => void (f = useFlash(2500))));
    f.flash('Kaydedildi');
    vi.advanceTimersByTime(2000);
    f.flash('Silindi');
    vi.advanceTimersByTime(1000);
    expect(f.text.value).toBe('Silindi');
    vi.advanceTimersByTime(1500);
    expect(f.text.value).toBe('');
    f.flash('Uzun', 10000);
    vi.advanceTimersByTime(9999);
    expect(f.text.value).toBe('Uzun');
    f.clear();
    expect(f.text.value).toBe('');
  });

  it('an error shows as one until a notice replaces it', async () => {
    let f;
    await mountScreen(probe(({ useFlash }) => void (f = useFlash())));
    f.fail('Bağlantı hatası: reddedildi');
    expect([f.text.value, f.failed.value]).toEqual(['Bağlantı hatası: reddedildi', true]);
    f.flash('Kaydedildi');
    expect([f.text.value, f.failed.value]).toEqual(['Kaydedildi', false]);
  });

  it('with keepErrors an error stays until cleared or replaced, a notice still goes', async () => {
    vi.useFakeTimers();
    let f;
    await mountScreen(probe(({ useFlash }) => void (f = useFlash(4000, { keepErrors: true }))));
    f.fail('Ses cihazı bulunamadı');
    vi.advanceTimersByTime(60000);
    expect([f.text.value, f.failed.value]).toEqual(['Ses cihazı bulunamadı', true]);
    f.clear();
    expect(f.text.value).toBe('');
    f.flash('Kaydedildi');
    vi.advanceTimersByTime(4000);
    expect(f.text.value).toBe('');
    vi.useRealTimers();
  });

  it.each([
    [true, 'Silindi', false],
    [false, 'Silinemedi', true],
  ])('report(%s) shows the outcome’s text, a failure as an error', async (ok, text, failed) => {
    let f;
    await mountScreen(probe(({ useFlash }) => void (f = useFlash())));
    f.fail('Bağlantı hatası');
    f.report(ok, 'Silindi', 'Silinemedi');
    expect([f.text.value, f.failed.value]).toEqual([text, failed]);
  });
});

describe('listeners', () => {
  it('a window listener ends with the screen', async () => {
    const seen = [];
    const { wrapper } = await mountScreen(probe(({ useWindowEvent }) => useWindowEvent('storage:uploaded', (e) => seen.push(e.detail))));
    window.dispatchEvent(new CustomEvent('storage:uploaded', { detail: 1 }));
    wrapper.unmount();
    window.dispatchEvent(new CustomEvent('storage:uploaded', { detail: 2 }));
    expect(seen).toEqual([1]);
  });

  it('a native listener ends with the screen, also when listen answers after the unmount', async () => {
    const seen = [];
    let release;
    const { wrapper, fake } = await mountScreen(
      probe(({ useNativeEvent }) => {
        useNativeEvent('clip:event', (p) => seen.push(p));
      }),
      { desktop: true },
    );
    fake.emit('clip:event', 1);
    wrapper.unmount();
    fake.emit('clip:event', 2);
    expect(seen).toEqual([1]);
    expect(fake.listenerCount('clip:event')).toBe(0);

    const late = await mountScreen(
      probe(({ useNativeEvent }) => {
        const bridge = window.__OMNIDESK__;
        const listen = bridge.listen;
        bridge.listen = (event, handler) => new Promise((resolve) => (release = () => resolve(listen(event, handler))));
        useNativeEvent('clip:event', (p) => seen.push(p));
      }),
      { desktop: true },
    );
    late.wrapper.unmount();
    release();
    await flushPromises();
    late.fake.emit('clip:event', 3);
    expect(seen).toEqual([1]);
    expect(late.fake.listenerCount('clip:event')).toBe(0);
  });
});

describe('ScreenGate', () => {
  const gated = (attrs) => async () => {
    const { default: ScreenGate } = await import('./components/ScreenGate.vue');
    return { default: { render: () => h(ScreenGate, attrs, () => h('p', { class: 'inside' }, 'ekran')) } };
  };
  const ssh = { desktop: 'SSH terminali yalnız masaüstü uygulamasında çalışır.', signIn: 'SSH için giriş yap.' };
  it.each([
    ['web, guest', ssh, {}, 'SSH terminali yalnız masaüstü uygulamasında çalışır.'],
    ['desktop, guest', ssh, { desktop: true }, 'SSH için giriş yap.Giriş Yap'],
    ['desktop, signed in', ssh, { desktop: true, user: { id: 7, username: 'ayse' } }, 'ekran'],
    ['web, guest, default texts', { desktop: false, signIn: true }, {}, 'Bu sayfa için giriş yap.Giriş Yap'],
    ['web, any sign-in', { desktop: true }, { user: { id: 7 } }, 'Bu sayfa yalnız masaüstü uygulamasında çalışır.'],
    ['web, open screen', {}, {}, 'ekran'],
  ])('%s', async (_, attrs, options, text) => {
    const { wrapper } = await mountScreen(gated(attrs), options);
    expect(wrapper.text()).toBe(text);
  });
});

describe('dialogs of a cached screen', () => {
  // A screen with a kit dialog and an overlay of its own on the body; `open`
  // (shared with the test) opens a second dialog.
  const open = { value: null };
  const withDialogs = async () => {
    const { ref } = await import('vue');
    const { Dialog } = await import('./components/overlays.js');
    const { default: ScreenTeleport } = await import('./components/ScreenTeleport.vue');
    open.value = ref(false);
    return {
      default: {
        setup: () => () => [
          h(Dialog, { visible: true, header: 'Not' }, () => h('input', { 'data-draft': '' })),
          h(Dialog, { visible: open.value.value, header: 'Sonradan' }),
          h(ScreenTeleport, () => h('div', { class: 'ov', 'data-own': '' }, h('input', { 'data-own-draft': '' }))),
        ],
      },
    };
  };
  const onBody = (selector) => [...document.body.querySelectorAll(selector)].length;
  const headers = () => [...document.querySelectorAll('.p-dialog-title')].map((e) => e.textContent);
  const settle = async () => {
    await flushPromises();
    await new Promise((r) => setTimeout(r, 50));
  };

  it('hide when the screen is left, come back with it as they were, and one opened meanwhile waits for it', async () => {
    const { router, wrapper } = await mountScreen(withDialogs, { path: '/storage/notes', attachTo: document.body.appendChild(document.createElement('div')) });
    await settle();
    expect(headers()).toEqual(['Not']);
    document.querySelector('[data-own-draft]').value = 'taslak';
    expect(document.querySelector('[data-own]').parentElement).toBe(document.body);

    await router.push('/server/ssh');
    await settle();
    expect([headers(), onBody('[data-own]')]).toEqual([[], 0]);
    open.value.value = true;
    await settle();
    expect(headers()).toEqual([]);

    await router.push('/storage/notes');
    await settle();
    expect(headers()).toEqual(['Not', 'Sonradan']);
    expect(document.querySelector('[data-own]').parentElement).toBe(document.body);
    expect(document.querySelector('[data-own-draft]').value).toBe('taslak');
    wrapper.unmount();
  });

  it('an open dropdown list closes when its screen hides', async () => {
    const withSelect = async () => {
      const { Select } = await import('./components/overlays.js');
      return { default: { setup: () => () => h(Select, { options: ['Tümü', 'Bugün'], modelValue: 'Tümü', 'data-select': '' }) } };
    };
    const { router, wrapper } = await mountScreen(withSelect, { path: '/storage/notes', attachTo: document.body.appendChild(document.createElement('div')) });
    await settle();
    document.querySelector('[data-select]').click();
    await settle();
    expect(onBody('.p-select-overlay')).toBe(1);
    await router.push('/server/ssh');
    await settle();
    expect(onBody('.p-select-overlay')).toBe(0);
    wrapper.unmount();
  });
});
