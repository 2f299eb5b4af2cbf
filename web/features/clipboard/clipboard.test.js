import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import PrimeVue from 'primevue/config';
import { installFakeNative } from '../../core/native/fake.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { clampMb } from './clipboardApi.js';
import { itemText, joinPage, receiveAllState } from './pool.js';

const SETTINGS = { autoSend: false, autoReceiveFrom: [], maxMb: 20, sendText: true, sendImage: true, sendFile: true };
const item = (id, deviceId, extra = {}) => ({ id, deviceId, deviceName: `Cihaz ${deviceId}`, kind: 'text', text: `öğe ${id}`, createdAt: '2026-01-10T12:00:00Z', ...extra });
const ok = (body) => ({ status: 200, body });
let fake = null;

async function open({ groups, settings = SETTINGS, routes = {} } = {}) {
  fake?.uninstall();
  vi.resetModules();
  fake = installFakeNative({
    commands: {
      app_platform: 'linux-x86_64',
      sync_config: { deviceId: 1, roots: [], mirrors: [] },
      sync_default_mirror_root: '/home/omni/MirolaSync',
      clip_settings: settings,
      clip_set_settings: (a) => a,
    },
  });
  const api = stubFetch({
    'GET /sync/clipboard/summary': ok(groups),
    'GET /sync/devices': ok([{ id: 1, name: 'Bu PC', slug: 'dev1' }, { id: 2, name: 'Telefon', slug: 'dev2' }]),
    ...routes,
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const { useSyncStore } = await import('../sync/store.js');
  useSyncStore().devices = [{ id: '1', name: 'Bu PC', isThis: true, platform: 'linux' }, { id: '2', name: 'Telefon', platform: 'android' }];
  const { default: Tab } = await import('./ClipboardTab.vue');
  const wrapper = mount(Tab, { attachTo: document.body, global: { plugins: [pinia, [PrimeVue, { theme: 'none' }]] } });
  await flushPromises();
  return { wrapper, api, fake };
}
const group = (name) => document.querySelector(`[data-group="${name}"]`);
const buttonIn = (el, label) => [...el.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
const receiveAll = () => document.querySelector('[data-receive-all] input');

afterEach(() => {
  document.body.replaceChildren();
  fake?.uninstall();
  fake = null;
  vi.unstubAllGlobals();
});

describe('pool rules', () => {
  it.each([[0, 1], [80, 50], [7.6, 8], [50, 50], ['', 1]])('a limit of %j is sent as %j', (typed, sent) => expect(clampMb(typed)).toBe(sent));
  it.each([
    [[2, 3], [2, 3], 'on'],
    [[2, 3], [3], 'some'],
    [[2, 3], [], 'off'],
    [[], [], 'off'],
  ])('others %j receiving %j is %s', (others, from, state) => expect(receiveAllState(others, from)).toBe(state));
  it.each([
    [{ text: 'x'.repeat(401) }, 'x'.repeat(400) + '…'],
    [{ text: 'x'.repeat(400) }, 'x'.repeat(400)],
    [{ text: 'kısa', textTruncated: true }, 'kısa…'],
  ])('shows %#', (i, shown) => expect(itemText(i)).toBe(shown));
  it.each([
    [49, false],
    [50, true],
  ])('a page of %d offers more: %s', (n, more) => {
    const st = { items: [item(1000, 2)], ids: new Set([1000]), more: false };
    joinPage(st, [item(1000, 2), ...Array.from({ length: n - 1 }, (_, i) => item(999 - i, 2))]);
    expect([st.items.length, st.more]).toEqual([n, more]);
  });
});

describe('clipboard tab', () => {
  const groups = () => [
    { deviceId: 2, deviceName: 'Telefon', platform: 'android', count: 2, last: item(7, 2, { text: '<b>kalın</b>\nikinci' }) },
    { deviceId: 1, deviceName: 'Bu PC', platform: 'linux', count: 1, last: item(5, 1) },
  ];

  it('puts this device first and shows markup as text', async () => {
    await open({ groups: groups() });
    expect([...document.querySelectorAll('[data-group]')].map((g) => g.dataset.group)).toEqual(['Bu PC', 'Telefon']);
    expect(group('Telefon').textContent).toContain('<b>kalın</b>');
    expect(group('Telefon').querySelector('b')).toBe(null);
  });

  it('the all-devices switch is off without other devices, then fills and empties the list', async () => {
    const only = await open({ groups: [groups()[1]] });
    expect(receiveAll().disabled).toBe(true);
    only.wrapper.unmount();
    document.body.replaceChildren();
    const { wrapper, fake: f } = await open({ groups: groups(), settings: { ...SETTINGS, autoReceiveFrom: [] } });
    receiveAll().click();
    await flushPromises();
    expect(f.callsOf('clip_set_settings')[0].args.autoReceiveFrom).toEqual([2]);
    expect(wrapper.emitted('flash').at(-1)).toEqual(['Tüm cihazlardan oto al açık']);
    receiveAll().click();
    await flushPromises();
    expect(f.callsOf('clip_set_settings')[1].args.autoReceiveFrom).toEqual([]);
    expect(wrapper.emitted('flash').at(-1)).toEqual(['Oto al kapalı']);
  });

  it('an item added to an open, empty group is listed', async () => {
    const { wrapper } = await open({
      groups: [{ deviceId: 2, deviceName: 'Telefon', platform: 'android', count: 0, last: null }],
      routes: { 'GET /sync/clipboard': ok([]) },
    });
    buttonIn(group('Telefon'), '').click();
    await flushPromises();
    expect(group('Telefon').textContent).toContain('Öğe yok');
    wrapper.vm.onAdded(item(8, 2, { text: 'yeni' }));
    await flushPromises();
    expect([group('Telefon').textContent.includes('Öğe yok'), [...group('Telefon').querySelectorAll('[data-item]')].map((e) => e.dataset.item)]).toEqual([false, ['8']]);
  });

  it('adds and removes items as the events say', async () => {
    const { wrapper, api } = await open({
      groups: groups(),
      routes: { 'GET /sync/clipboard': ok([item(7, 2), item(6, 2)]) },
    });
    buttonIn(group('Telefon'), '').click();
    await flushPromises();
    const tab = wrapper.vm;
    tab.onAdded(item(8, 2, { text: 'yeni' }));
    tab.onAdded(item(8, 2, { text: 'yeni' }));
    tab.onAdded(item(20, 9, { deviceName: '' }));
    await flushPromises();
    expect(group('Telefon').textContent).toContain('3 öğe');
    expect([...group('Telefon').querySelectorAll('[data-item]')].map((e) => e.dataset.item)).toEqual(['8', '7', '6']);
    expect(group('#9').textContent).toContain('1 öğe');
    tab.onRemoved({ id: 8, deviceId: 2 });
    // The same removal again, as the hub pushes what our own "Sil" did.
    tab.onRemoved({ id: 8, deviceId: 2 });
    await flushPromises();
    expect(group('Telefon').textContent).toContain('2 öğe');
    expect(group('Telefon').textContent).toContain('öğe 7');
    tab.onRemoved({ deviceId: 2 });
    await flushPromises();
    expect(group('Telefon').textContent).toContain('0 öğe');
    expect(group('Telefon').textContent).toContain('Öğe yok');
    const before = api.requests.filter((r) => r.path === '/sync/clipboard/summary').length;
    tab.onRemoved(undefined);
    await flushPromises();
    expect(api.requests.filter((r) => r.path === '/sync/clipboard/summary').length).toBe(before + 1);
  });

  it('"Sil" refused with 429 keeps the item and shows the client\'s text as an error', async () => {
    const { wrapper } = await open({
      groups: groups(),
      routes: {
        'GET /sync/clipboard': ok([item(7, 2)]),
        'DELETE /sync/clipboard/7': { status: 429, body: {}, headers: { 'retry-after': '5' } },
      },
    });
    buttonIn(group('Telefon'), '').click();
    await flushPromises();
    buttonIn(group('Telefon'), 'Sil').click();
    await flushPromises();
    expect(group('Telefon').querySelectorAll('[data-item]')).toHaveLength(1);
    expect(wrapper.emitted('fail').at(-1)).toEqual(['Çok fazla istek. 5 sn sonra tekrar dene.']);
  });
});
