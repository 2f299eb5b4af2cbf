import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import PrimeVue from 'primevue/config';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { installFakeNative } from '../../core/native/fake.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { answerLeftFirst, holdAnswers } from '../../testing/heldRoutes.js';
import { engineLook, statusText } from './display.js';
import { splitExcludes } from './paths.js';

const CONFIG = { deviceId: 1, name: 'Bu PC', slug: 'dev1', roots: [], mirrors: [], mirrorRoot: null, lastSeq: 0, paused: false };
const BASE = {
  sync_config: CONFIG,
  sync_status: { state: 'idle', queued: 0, transferring: null, lastSyncAt: null, error: null },
  sync_conflicts: [],
  sync_default_mirror_root: '/home/omni/MirolaSync',
  clip_settings: { autoSend: false, autoReceiveFrom: [], maxMb: 20, sendText: true, sendImage: true, sendFile: true },
};
const DEVICES = [{ id: 1, name: 'Bu PC', slug: 'dev1', platform: 'linux' }];
const ok = (body) => ({ status: 200, body });
const text = () => document.body.textContent;
const until = (check) => vi.waitFor(check, { timeout: 8000 });
const mounted = [];
const button = (label) => [...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === label).at(-1);

async function openScreen(path, { commands = {}, routes = {} } = {}) {
  const api = stubFetch({ 'GET /sync/devices': ok(DEVICES), 'GET /sync/activity': ok([]), ...routes });
  const m = await mountScreen(() => import('./SyncView.vue'), {
    path,
    route: path.split('?')[0],
    desktop: true,
    user: { id: 1, username: 'demo' },
    attachTo: document.body,
    native: { commands: { ...BASE, ...commands } },
  });
  mounted.push(m.wrapper);
  await flushPromises();
  return { ...m, api };
}
const type = async (el, value) => {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  await flushPromises();
};
const openTab = () => document.querySelector('[data-tab][aria-selected="true"]')?.getAttribute('data-tab');

// A component inside the fake program, with Pinia and PrimeVue.
async function mountPart(load, props = {}, { commands = {}, routes = {}, desktop = true } = {}) {
  uninstallFake();
  vi.resetModules();
  const fake = desktop ? installFakeNative({ commands: { app_platform: 'linux-x86_64', ...BASE, ...commands } }) : null;
  const api = stubFetch(routes);
  const pinia = createPinia();
  setActivePinia(pinia);
  const { default: component } = await load();
  const wrapper = mount(component, { props, attachTo: document.body, global: { plugins: [pinia, [PrimeVue, { theme: 'none' }]] } });
  mounted.push(wrapper);
  await flushPromises();
  return { wrapper, fake, api };
}

afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount();
  document.body.replaceChildren();
  uninstallFake();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('status line', () => {
  const now = Date.parse('2026-01-10T12:00:00Z');
  it.each([
    [{ state: 'syncing', queued: 2, transferring: { name: 'a.txt', progress: 0.456, dir: 'up' } }, 'a.txt · %46'],
    [{ state: 'offline', queued: 0 }, 'Sunucuya ulaşılamıyor'],
    [{ state: 'error', queued: 0 }, 'Bilinmeyen hata'],
    [{ state: 'error', error: 'Disk dolu', lastSyncAt: '2026-01-10T11:55:00Z' }, 'Disk dolu · son başarılı eşitleme 5 dk önce'],
    [{ state: 'idle', queued: 3 }, '3 öğe sırada'],
    [{ state: 'idle', queued: 0, lastSyncAt: '2026-01-10T11:59:50Z' }, 'Her şey güncel · son eşitleme şimdi'],
  ])('%j → %s', (s, line) => expect(statusText(s, now)).toBe(line));
  it('an idle engine with a conflict open is not "Güncel"', () => {
    expect([engineLook({ state: 'idle' }, 2)[0], statusText({ state: 'idle', queued: 0 }, now, 2)]).toEqual(['Çakışma var', '2 çakışma çözülmeyi bekliyor']);
    expect([engineLook({ state: 'idle' }, 0)[0], engineLook({ state: 'syncing' }, 1)[0]]).toEqual(['Güncel', 'Eşitleniyor']);
  });
  it('excludes typed with a comma and an empty line give two rules', () => {
    expect(splitExcludes('node_modules/, *.log\n\n')).toEqual(['node_modules/', '*.log']);
  });
});

describe('sync view', () => {
  it.each([
    ['/storage/clipboard?tab=activity', 'activity'],
    ['/storage/clipboard?tab=nope', 'clipboard'],
    ['/storage/clipboard', 'clipboard'],
    ['/storage/sync', 'files'],
  ])('%s opens %s', async (path, tab) => {
    await openScreen(path);
    expect(openTab()).toBe(tab);
  });

  it('a later ?tab= selects its tab; another screen\'s query reaches no cached view', async () => {
    const { router } = await openScreen('/storage/sync');
    await router.push('/storage/sync?tab=conflicts');
    await flushPromises();
    expect(openTab()).toBe('conflicts');
    await router.push('/elsewhere?tab=settings');
    await router.push('/storage/sync?tab=conflicts');
    await flushPromises();
    expect(openTab()).toBe('conflicts');
    expect(text()).toContain('Çakışma yok.');
  });

  it('asks to move a mirror root that is not the default once per profile', async () => {
    const cfg = { ...CONFIG, mirrorRoot: '/data/Ayna' };
    await openScreen('/storage/sync', { commands: { sync_config: cfg } });
    expect(text()).toContain('Aynalar tek Mirola klasörüne taşınsın mı?');
    expect(text()).toContain('Şu anki kök: /data/Ayna. Varsayılan /home/omni/MirolaSync klasörüne');
    button('Vazgeç').click();
    await flushPromises();
    expect(localStorage.getItem('mirrorRootAsked')).toBe('1');
    await openScreen('/storage/sync', { commands: { sync_config: cfg } });
    expect(text()).not.toContain('Aynalar tek Mirola klasörüne taşınsın mı?');
  });

  it('never asks when the root is the default', async () => {
    await openScreen('/storage/sync', { commands: { sync_config: { ...CONFIG, mirrorRoot: '/home/omni/MirolaSync' } } });
    expect(text()).not.toContain('Aynalar tek Mirola klasörüne taşınsın mı?');
    expect(localStorage.getItem('mirrorRootAsked')).toBe(null);
  });

  it('an unregistered device gets the welcome and the setup dialog', async () => {
    await openScreen('/storage/clipboard', { commands: { sync_config: { ...CONFIG, deviceId: null }, sync_resume: { found: false } } });
    expect(text()).toContain('Önce bu cihaza bir ad verilir');
    expect(text()).toContain('Pano havuzu hangi cihazdan kopyalandığını bu adla gösterir.');
  });
});

const NODE = { id: '4', name: 'not.txt', contentType: 'text/plain', size: 10, version: 2, deviceId: '1', path: 'not.txt' };

describe('tree and history', () => {
  it('a level that cannot be loaded shows "Boş"', async () => {
    const { wrapper } = await mountPart(() => import('./SyncTree.vue'), { rootId: '2:D', deviceId: '2', path: 'D' }, {
      routes: { 'GET /sync/nodes': { status: 500, body: { error: 'x' } } },
    });
    expect(wrapper.text()).toContain('Boş');
  });

  it('a Markdown preview shows HTML inside it as text', async () => {
    const md = '# Başlık\n\n<img src=x onerror="window.hit=1">\n\n<script>window.hit=2</script>\n';
    const node = { id: '4', name: 'not.md', contentType: 'text/markdown', size: 10, version: 2, deviceId: '1', path: 'not.md' };
    await mountPart(() => import('./HistoryPanel.vue'), { node }, {
      routes: {
        'GET /sync/nodes/4/versions': ok([{ id: 9, versionNo: 2, isCurrent: true }, { id: 8, versionNo: 1 }]),
        'GET /sync/versions/9/download': { status: 200, body: md },
      },
    });
    await until(() => expect(document.querySelector('.sy-markdown')).not.toBe(null));
    const preview = document.querySelector('.sy-markdown');
    expect(preview.textContent).toContain('Başlık');
    expect(preview.querySelector('img, script')).toBe(null);
    expect(preview.textContent).toContain('<img src=x onerror="window.hit=1">');
    expect(preview.textContent).toContain('<script>');
    expect(window.hit).toBe(undefined);
    expect(button('Bu sürüme dön').disabled).toBe(true);
  });
  // The preview of a version or the versions of a file the user has since
  // left answer while the new ones are still on their way.
  it.each([
    ['another version', { 'GET /sync/versions/9/download': ok('eski metin'), 'GET /sync/versions/8/download': ok('yeni metin') },
      () => document.querySelector('[data-version="1"]').click(), 'Ön izleme…'],
    ['another file', { 'GET /sync/nodes/4/versions': ok([{ id: 9, versionNo: 3 }]), 'GET /sync/nodes/5/versions': ok([{ id: 8, versionNo: 1 }]) },
      (w) => w.setProps({ node: { ...NODE, id: '5', name: 'yeni.txt' } }), 'yeni.txt'],
  ])('history: what answers for %s left behind never reaches the panel', async (_, heldRoutes, leave, meanwhile) => {
    const { waiting, held } = holdAnswers(heldRoutes);
    const { wrapper } = await mountPart(() => import('./HistoryPanel.vue'), { node: NODE }, {
      routes: {
        'GET /sync/nodes/4/versions': ok([{ id: 9, versionNo: 2, isCurrent: true }, { id: 8, versionNo: 1 }]),
        'GET /sync/versions/9/download': ok('eski metin'),
        'GET /sync/versions/8/download': ok('yeni metin'),
        ...held,
      },
    });
    const shown = await answerLeftFirst(waiting, () => leave(wrapper));
    expect(shown).toContain(meanwhile);
    expect(shown).not.toContain('eski metin');
    expect(shown).not.toContain('v3');
    expect(wrapper.text()).toContain('yeni metin');
    expect(wrapper.text()).not.toContain('eski metin');
  });
});

describe('the files tab tells what the platform holds', () => {
  const OTHER = [...DEVICES, { id: 2, name: 'Ofis', slug: 'dev2', platform: 'windows' }];
  const VERSIONS = [
    { id: 31, versionNo: 4, isCurrent: true, authorDeviceName: 'Ofis', authorUsername: 'ayse', size: 10 },
    { id: 32, versionNo: 5, isConflict: true, authorDeviceName: 'Laptop', size: 12 },
  ];

  it('an edited file shows its new size after "Yenile", and a file the platform marks conflicting is listed and resolvable after a restart', async () => {
    let size = 10;
    const file = () => ({ id: 7, name: 'a.txt', kind: 'file', deviceId: 2, path: 'Belgeler/a.txt', size, versionId: 31, hasConflict: true });
    const resolved = [];
    await openScreen('/storage/sync', {
      commands: { sync_conflict_done: null, sync_pull_now: null },
      routes: {
        'GET /sync/devices': ok(OTHER),
        'GET /sync/devices/2/roots': ok([{ relPath: 'Belgeler', kind: 'dir', mode: 'rw', enabled: true }]),
        'GET /sync/nodes': () => ok([file()]),
        'GET /sync/nodes/7/versions': ok(VERSIONS),
        'POST /sync/versions/32/resolve': (req) => (resolved.push(req.body), ok({ ok: true })),
      },
    });
    const { useSyncStore } = await import('./store.js');
    await useSyncStore().select('2');
    await flushPromises();
    document.querySelector('[data-root=Belgeler] button').click();
    const sizeShown = () => document.querySelector('[data-node="Belgeler/a.txt"]')?.textContent ?? '';
    await until(() => expect(sizeShown()).toContain('10 B'));
    size = 2048;
    document.querySelector('button[title="Yenile"]').click();
    await until(() => expect(sizeShown()).toContain('2.0 KB'));

    // The engine's list is empty (as after a restart); the tree's mark counts.
    await until(() => expect(document.querySelector('[data-tab=conflicts] .sy-badge')?.textContent).toBe('1'));
    button('Çakışmayı çöz').click();
    await until(() => expect(text()).toContain('Çakışma: a.txt'));
    expect(text()).toContain('Laptop');
    expect(text()).toContain('v5');
    button('Sonra').click();
    await flushPromises();
    document.querySelector('[data-tab=conflicts]').click();
    await until(() => expect(document.querySelector('[data-conflict="a.txt"]')).not.toBe(null));
    expect(text()).not.toContain('Çakışma yok.');
    expect(document.querySelector('[data-conflict="a.txt"]').textContent).toContain('Laptop (v5) ile ayse · Ofis (v4) aynı anda değiştirdi');
    button('Çöz').click();
    await until(() => expect(button('Uygula')).toBeTruthy());
    button('Uygula').click();
    await until(() => expect(text()).toContain('Çakışma çözüldü'));
    expect(resolved).toEqual([{ action: 'keep_both' }]);
  });
});

describe('bounds', () => {
  it('a level of 5,000 files renders once its local checks are done, 200 rows at first', async () => {
    const files = Array.from({ length: 5000 }, (_, i) => ({ id: i + 1, deviceId: 2, path: `D/f${String(i).padStart(4, '0')}.txt`, kind: 'file' }));
    let checked = 0;
    const { wrapper } = await mountPart(() => import('./SyncTree.vue'), { rootId: '2:D', deviceId: '2', path: 'D' }, {
      commands: { sync_local_path: () => ((checked += 1), null) },
      routes: { 'GET /sync/nodes': ok(files) },
    });
    await until(() => expect(wrapper.findAll('[data-node]').length).toBeGreaterThan(0));
    expect(checked).toBe(5000);
    expect(wrapper.findAll('[data-node]')).toHaveLength(200);
    expect(wrapper.find('.sy-tree--windowed').exists()).toBe(true);
  }, 30000);

  it('stepping through 50 image versions keeps one object URL alive, none after closing', async () => {
    const alive = new Set();
    let n = 0;
    vi.stubGlobal('URL', Object.assign(class extends URL {}, {
      createObjectURL: () => {
        const u = `blob:${(n += 1)}`;
        alive.add(u);
        return u;
      },
      revokeObjectURL: (u) => alive.delete(u),
    }));
    const versions = Array.from({ length: 50 }, (_, i) => ({ id: 100 + i, versionNo: 50 - i }));
    const node = { id: '4', name: 'foto.png', contentType: 'image/png', size: 10, version: 50 };
    const { wrapper } = await mountPart(() => import('./HistoryPanel.vue'), { node }, {
      routes: {
        'GET /sync/nodes/4/versions': ok(versions),
        ...Object.fromEntries(versions.map((v) => [`GET /sync/versions/${v.id}/download`, ok('x')])),
      },
    });
    for (const b of document.querySelectorAll('.sy-version')) {
      b.click();
      await until(() => expect(document.querySelector('.sy-preview-img')).not.toBe(null));
      await flushPromises();
      expect(alive.size).toBe(1);
    }
    mounted.splice(mounted.indexOf(wrapper), 1);
    wrapper.unmount();
    expect(alive.size).toBe(0);
  });
});

describe('device setup', () => {
  const register = { sync_register: null, sync_start: null, sync_rekey: null };
  it('a known machine takes over its registration, starts the engine, reports done', async () => {
    const { wrapper, fake } = await mountPart(() => import('./DeviceSetupDialog.vue'), { devices: [] }, {
      commands: { ...register, sync_resume: { found: true, device: { id: 7, name: 'Eski PC' } } },
    });
    const { useAuthStore } = await import('../../auth/store.js');
    useAuthStore().token = 'test-token';
    await until(() => expect(text()).toContain('Bu makine tanıdık'));
    button('Eski PC olarak devam et').click();
    await until(() => expect(wrapper.emitted('done')).toHaveLength(1));
    expect(fake.calls.map((c) => c.cmd).filter((c) => c.startsWith('sync_'))).toEqual(['sync_resume', 'sync_rekey', 'sync_start']);
    expect(fake.callsOf('sync_rekey')[0].args.deviceId).toBe(7);
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  it('a failed check leads to the form; names are checked by length', async () => {
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (Windows NT 10.0)' });
    const { wrapper, fake } = await mountPart(() => import('./DeviceSetupDialog.vue'), { devices: [] }, {
      commands: { ...register, sync_resume: () => { throw 'ağ yok'; } },
    });
    const input = document.querySelector('input[name=deviceName]');
    expect(input.value).toBe('Windows PC');
    expect(input.maxLength).toBe(40);
    for (const [name, disabled] of [[' a ', true], ['ab', false], ['x'.repeat(40), false]]) {
      input.value = name;
      input.dispatchEvent(new Event('input'));
      await flushPromises();
      expect(button('Kaydet').disabled).toBe(disabled);
    }
    button('Kaydet').click();
    await flushPromises();
    expect(fake.callsOf('sync_register')[0].args).toMatchObject({ name: 'x'.repeat(40), platform: 'linux', replaceDeviceId: null, roots: [], mirrorRoot: null });
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  it('the web page skips the check', async () => {
    await mountPart(() => import('./DeviceSetupDialog.vue'), { devices: [] }, { desktop: false });
    expect(text()).toContain('Bu cihaza bir ad ver');
    expect(document.querySelector('input[name=deviceName]').value).toBe('Linux PC');
  });
});

describe('mirrors and devices', () => {
  const target = { id: '1', name: 'Bu PC', isThis: true, online: true, role: 'new' };
  const devices = [
    target,
    { id: '2', name: 'Telefon', role: 'new', platform: 'android' },
    { id: '3', name: 'Eski', role: 'view', platform: 'linux' },
  ];
  it('keeps one entry per source, trims the path, offers no revoked device', async () => {
    const { wrapper, fake } = await mountPart(() => import('./MirrorsDialog.vue'), { target, devices }, {
      commands: { sync_set_mirrors: null },
      routes: { 'GET /sync/devices/1/mirrors': ok([{ sourceDeviceId: 2, sourcePath: 'A', enabled: true }, { sourceDeviceId: 2, sourcePath: 'B', enabled: true }]) },
    });
    expect([...document.querySelectorAll('[data-device]')].map((r) => r.dataset.device)).toEqual(['Telefon']);
    const path = document.querySelector('[data-device=Telefon] input.p-inputtext');
    expect(path.value).toBe('A');
    path.value = '/Belgeler/Projeler/';
    path.dispatchEvent(new Event('input'));
    button('Kaydet').click();
    await flushPromises();
    expect(fake.callsOf('sync_set_mirrors')[0].args.mirrors).toEqual([{ sourceDeviceId: 2, sourcePath: 'Belgeler/Projeler', enabled: true }]);
    expect(wrapper.emitted('done')[0]).toEqual(['Bu PC aynaları güncellendi, indirme başlıyor']);
  });

  async function demoteTab(answer) {
    const routes = {
      'GET /sync/devices': ok([{ id: 1, name: 'Bu PC', slug: 'dev1' }, { id: 2, name: 'Telefon', slug: 'dev2', lastSeenAt: null }]),
      'POST /sync/devices/2/revoke/request': ok(answer),
      'POST /sync/devices/2/revoke': ok({ ok: true }),
    };
    const m = await mountPart(() => import('./DevicesTab.vue'), {}, { routes });
    const { useSyncStore } = await import('./store.js');
    await useSyncStore().refresh();
    await until(() => expect(document.querySelector('[data-device=Telefon]')).not.toBe(null));
    [...document.querySelector('[data-device=Telefon]').querySelectorAll('button')].find((b) => b.textContent.trim() === 'Düşür').click();
    await until(() => expect(button('Kod gönder')).toBeTruthy());
    button('Kod gönder').click();
    await until(() => expect(m.api.requests.some((r) => r.path === '/sync/devices/2/revoke/request')).toBe(true));
    await flushPromises();
    return m;
  }
  it('demotes at once when no code is needed', async () => {
    const { wrapper, api } = await demoteTab({ required: false });
    await until(() => expect(wrapper.emitted('flash')).toBeTruthy());
    expect(api.requests.find((r) => r.path === '/sync/devices/2/revoke').body).toEqual({ code: '' });
    expect(wrapper.emitted('flash').at(-1)).toEqual(['Telefon düşürüldü']);
    expect(document.querySelector('[data-device="Bu PC"]').textContent).not.toContain('Düşür');
  });
  it.each([
    [{ required: true, method: 'totp' }, 'İki adımlı doğrulama açık'],
    [{ required: true, method: 'email', maskedEmail: 'd***@x.test' }, 'd***@x.test adresine 6 haneli kod gönderildi.'],
  ])('asks for a code: %j', async (answer, line) => {
    const { api } = await demoteTab(answer);
    await until(() => expect(text()).toContain(line));
    const code = document.querySelector('input[name=code]');
    code.value = '12345';
    code.dispatchEvent(new Event('input'));
    await flushPromises();
    expect(button('Düşür').disabled).toBe(true);
    code.value = '123456';
    code.dispatchEvent(new Event('input'));
    await flushPromises();
    button('Düşür').click();
    await until(() => expect(api.requests.find((r) => r.path === '/sync/devices/2/revoke')?.body).toEqual({ code: '123456' }));
  });
});

describe('settings and shares', () => {
  it('an emptied retention field is sent as an empty text', async () => {
    const { api } = await mountPart(() => import('./SettingsTab.vue'), {}, {
      routes: { 'GET /sync/settings': ok({ keepVersions: 5 }), 'PUT /sync/settings': ok({}) },
    });
    const field = document.querySelector('input[name=keepVersions]');
    expect(field.value).toBe('5');
    field.value = '';
    field.dispatchEvent(new Event('input'));
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Kaydet').click();
    await flushPromises();
    expect(api.requests.find((r) => r.method === 'PUT').body).toEqual({ keepVersions: '', keepDays: null, trashDays: 30, clipboardKeepItems: 200, clipboardKeepDays: 30 });
  });

  it('switching one share mirror sends every share with its own state', async () => {
    const withMe = [
      { id: 1, path: 'Tarifler', kind: 'dir', ownerUsername: 'ayse', deviceName: 'Ayşe Laptop', deviceId: 5, mode: 'rw', sinceVersionNo: 1 },
      { id: 2, path: 'Notlar/a.md', kind: 'file', ownerUsername: 'ali', deviceName: '', deviceId: 6, mode: 'ro', sinceVersionNo: 3 },
    ];
    const cfg = { ...CONFIG, shareMirrors: [{ shareId: 2, enabled: true }] };
    const { fake } = await mountPart(() => import('./SharesTab.vue'), {}, {
      commands: { sync_config: cfg, sync_set_share_mirrors: null },
      routes: { 'GET /sync/shares': ok({ byMe: [], withMe }), 'GET /friends': ok({ friends: [] }) },
    });
    document.querySelector('[data-share=Tarifler] input[role=switch]').click();
    await flushPromises();
    expect(fake.callsOf('sync_set_share_mirrors')[0].args.mirrors).toEqual([
      { shareId: 1, ownerUsername: 'ayse', deviceId: 5, deviceSlug: 'ay-e-laptop', path: 'Tarifler', kind: 'dir', mode: 'rw', enabled: true },
      { shareId: 2, ownerUsername: 'ali', deviceId: 6, deviceSlug: 'device-6', path: 'Notlar/a.md', kind: 'file', mode: 'ro', enabled: true },
    ]);
  });
});

describe('adding a folder on Android', () => {
  it('the name follows a typed path until the user gives one', async () => {
    const { wrapper } = await mountPart(async () => {
      (await import('../../core/platform.js')).platform.value = 'android';
      return import('./AddRootDialog.vue');
    });
    const [pathField, nameField] = ['Ya da yol yaz', 'Görünen ad'].map((label) =>
      [...document.querySelectorAll('label')].find((l) => l.textContent.includes(label)).querySelector('input'),
    );
    for (const typed of ['/', '/storage', '/storage/emulated/0/Belgeler']) await type(pathField, typed);
    expect(nameField.value).toBe('Belgeler');
    await type(nameField, 'İş');
    await type(pathField, '/storage/emulated/0/Müzik');
    expect(nameField.value).toBe('İş');
    wrapper.unmount();
  });
});

// Every control that acts at once shows what holds: a refused call puts it
// back, and the screen says why.
describe('controls that act at once', () => {
  const REFUSED = 'Ayar yazılamadı';
  const refuse = () => {
    throw REFUSED;
  };
  const OTHER = [...DEVICES, { id: 2, name: 'Ofis', slug: 'dev2', platform: 'windows' }];
  const ROOTS = { 'GET /sync/devices': ok(OTHER), 'GET /sync/devices/2/roots': ok([{ relPath: 'Belgeler', kind: 'dir', mode: 'rw', enabled: true }]) };
  const clipboard = {
    routes: {
      'GET /sync/clipboard/summary': ok([{ deviceId: 2, deviceName: 'Ofis', count: 0, last: null }]),
      'GET /sync/devices': ok(OTHER),
    },
    commands: { clip_set_settings: refuse },
  };
  const onDevice = (id) => async () => {
    const { useSyncStore } = await import('./store.js');
    await useSyncStore().refresh();
    await useSyncStore().select(id);
  };
  const expandRoot = async () => {
    await onDevice('2')();
    await flushPromises();
    document.querySelector('[data-root=Belgeler] button').click();
  };
  const switchIn = (selector) => () => document.querySelector(`${selector} input[role=switch]`);
  const boxOf = (label) => () => [...document.querySelectorAll('label')].find((l) => l.textContent.includes(label)).querySelector('input');
  const thisRoot = { ...CONFIG, roots: [{ localPath: '/home/omni/Proje', relPath: 'Proje', kind: 'dir', mode: 'rw', enabled: true }] };

  it.each([
    ['sync "Tamamını aynala"', () => import('./FilesTab.vue'), { routes: ROOTS, commands: { sync_set_mirrors: refuse } }, onDevice('2'), switchIn('.sy-device-main header')],
    ['sync root "Aynala"', () => import('./FilesTab.vue'), { routes: ROOTS, commands: { sync_set_mirrors: refuse } }, onDevice('2'), switchIn('[data-root=Belgeler]')],
    [
      'sync tree "Aynala"',
      () => import('./FilesTab.vue'),
      { routes: { ...ROOTS, 'GET /sync/nodes': ok([{ id: 7, name: 'Faturalar', kind: 'dir', deviceId: 2, path: 'Belgeler/Faturalar' }]) }, commands: { sync_set_mirrors: refuse } },
      expandRoot,
      switchIn('[data-node="Belgeler/Faturalar"]'),
    ],
    [
      'share "Aynala"',
      () => import('./SharesTab.vue'),
      {
        routes: { 'GET /sync/shares': ok({ byMe: [], withMe: [{ id: 1, path: 'Tarifler', kind: 'dir', ownerUsername: 'ayse', deviceName: 'A', deviceId: 5, mode: 'rw' }] }), 'GET /friends': ok({ friends: [] }) },
        commands: { sync_set_share_mirrors: refuse },
      },
      async () => {},
      switchIn('[data-share=Tarifler]'),
    ],
    ['clipboard "Oto gönder"', () => import('../clipboard/ClipboardTab.vue'), clipboard, async () => {}, boxOf('Oto gönder')],
    ['clipboard "Tüm cihazlardan oto al"', () => import('../clipboard/ClipboardTab.vue'), clipboard, onDevice(null), () => document.querySelector('[data-receive-all] input')],
    ['clipboard "oto al" of a device', () => import('../clipboard/ClipboardTab.vue'), clipboard, onDevice(null), switchIn('[data-group=Ofis] .cp-head')],
    [
      'clipboard kind box "Görsel"',
      () => import('../clipboard/ClipboardTab.vue'),
      clipboard,
      async () => document.querySelector('[title^="Oto gönder ayarları"]').click(),
      boxOf('Görsel'),
    ],
  ])('%s', async (_, load, setup, prepare, control) => {
    const { wrapper } = await mountPart(load, {}, setup);
    await prepare();
    await until(() => expect(control()).toBeTruthy());
    const before = control().checked;
    control().click();
    await flushPromises();
    await until(() => expect(wrapper.emitted('fail')?.flat()).toContain(REFUSED));
    expect(control().checked).toBe(before);
  });

  it('sync access "Salt okunur" refused shows "Yazılabilir" again', async () => {
    const { wrapper } = await mountPart(() => import('./FilesTab.vue'), {}, { routes: ROOTS, commands: { sync_config: thisRoot, sync_set_roots: refuse } });
    await onDevice('1')();
    await until(() => expect(document.querySelector('[data-root=Proje] .p-select')).toBeTruthy());
    const select = wrapper.findComponent({ name: 'Select' });
    select.vm.$emit('update:modelValue', 'ro');
    await flushPromises();
    await until(() => expect(wrapper.emitted('fail')?.flat()).toContain(REFUSED));
    expect(document.querySelector('[data-root=Proje] .p-select').textContent).toContain('Yazılabilir');
  });
});
