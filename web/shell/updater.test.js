import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from '../core/native/fake.js';
import { flushPromises, mount } from '@vue/test-utils';

// Inside the program: the update check goes through the host's HTTP service.
let fake;
let check;
let mod;
beforeEach(async () => {
  vi.resetModules();
  check = { updateAvailable: false };
  fake = installFakeNative({
    commands: { app_platform: 'linux-x86_64', 'plugin:app|version': '0.1.2' },
    http: (req) => (req.url.includes('/api/app/updates/check') ? { status: 200, body: JSON.stringify(check) } : { status: 404 }),
  });
  mod = await import('../core/updater.js');
});
afterEach(() => fake.uninstall());

describe('checkForUpdate', () => {
  it('asks with the version and platform; nothing new leaves idle or uptodate', async () => {
    expect(mod.booted.value).toBe(false);
    await mod.checkForUpdate();
    expect(mod.updState.value).toBe('idle');
    expect(mod.booted.value).toBe(true);
    await mod.checkForUpdate(true);
    expect(mod.updState.value).toBe('uptodate');
    const sent = fake.callsOf('plugin:http|fetch')[0].args.url;
    expect(sent).toBe('https://api.mirola.app/api/app/updates/check?current=0.1.2&platform=linux-x86_64');
  });

  it('a mandatory update without a package blocks with the manifest error', async () => {
    check = { updateAvailable: true, version: '0.2.0', hard: true, minSupported: '0.2.0' };
    fake.on('plugin:updater|check', null);
    await mod.checkForUpdate();
    expect(mod.updState.value).toBe('error');
    expect(mod.updError.value).toBe('Güncelleme paketi bulunamadı (latest.json)');
    expect(mod.hardBlock.value).toBe(true);
    mod.dismissUpdate();
    expect(mod.dismissedVersion.value).toBe(null);
    expect(mod.updState.value).toBe('error');
  });

  it('an available update installs with progress and no check runs meanwhile', async () => {
    check = { updateAvailable: true, version: '0.2.0', notes: '**yeni**' };
    fake.on('plugin:updater|check', { rid: 4, version: '0.2.0' });
    await mod.checkForUpdate();
    expect(mod.updState.value).toBe('available');
    expect(mod.update.value).toMatchObject({ version: '0.2.0', currentVersion: '0.1.2', body: '**yeni**', hard: false });
    let finish;
    const seen = [];
    fake.on('plugin:updater|download_and_install', ({ rid }) => {
      fake.emit('updater://progress', { rid, event: 'Started', data: { contentLength: 200 } });
      fake.emit('updater://progress', { rid, event: 'Progress', data: { chunkLength: 50 } });
      seen.push(mod.updProgress.value);
      return new Promise((r) => (finish = r));
    });
    const running = mod.installUpdate();
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'), { timeout: 5000 });
    expect(mod.updState.value).toBe('downloading');
    expect(seen).toEqual([0.25]);
    const checks = fake.callsOf('plugin:http|fetch').length;
    await mod.checkForUpdate(true);
    expect(fake.callsOf('plugin:http|fetch').length).toBe(checks);
    fake.emit('updater://progress', { rid: 4, event: 'Finished' });
    expect(mod.updState.value).toBe('installing');
    finish(null);
    await running;
    expect(mod.updState.value).toBe('ready');
    await mod.checkForUpdate();
    expect(mod.updState.value).toBe('ready');
  });

  it('a dismissed version stays dismissed; a failed automatic check stays idle', async () => {
    check = { updateAvailable: true, version: '0.2.0' };
    fake.on('plugin:updater|check', { rid: 1 });
    await mod.checkForUpdate();
    mod.dismissUpdate();
    expect([mod.dismissedVersion.value, mod.updState.value]).toEqual(['0.2.0', 'idle']);
    await mod.checkForUpdate();
    expect(mod.dismissedVersion.value).toBe('0.2.0');
    fake.on('plugin:http|fetch_send', () => {
      throw 'bağlantı yok';
    });
    await mod.checkForUpdate();
    expect([mod.updState.value, mod.updError.value]).toEqual(['idle', 'bağlantı yok']);
  });
});

describe('schedule', () => {
  it('boots after 4 s at the latest', async () => {
    vi.useFakeTimers();
    try {
      fake.on('plugin:http|fetch_send', () => new Promise(() => {}));
      mod.installUpdaterSchedule();
      expect(mod.booted.value).toBe(false);
      await vi.advanceTimersByTimeAsync(4000);
      expect(mod.booted.value).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('system components', () => {
  it('a rejected check keeps ok; install reports what is still missing', async () => {
    const s = await import('../core/sysdeps.js');
    await s.check();
    expect([s.sysdeps.checked, s.sysdeps.state.ok]).toEqual([true, true]);
    const missing = { ok: false, missing: ['libgstlibav.so'], distro: 'debian', install_cmd: 'x', can_install: true };
    fake.on('sysdeps_check', missing).on('sysdeps_install', null);
    expect(await s.install()).toBe(false);
    expect(s.sysdeps.error).toBe('Kurulum bitti ama eklentiler hâlâ bulunamadı: libgstlibav.so');
    fake.on('sysdeps_install', () => {
      throw 'Kurulum iptal edildi';
    });
    await s.install();
    expect([s.sysdeps.error, s.sysdeps.installing]).toEqual(['Kurulum iptal edildi', false]);
  });
});

describe('the media components notice', () => {
  it('after an install it shows "Bileşenler kuruldu" and "Yeniden Başlat" until the restart', async () => {
    const s = await import('../core/sysdeps.js');
    const { default: Notice } = await import('../core/components/SysDepsNotice.vue');
    fake.on('sysdeps_check', { ok: false, missing: ['libgstlibav.so'], distro: 'debian', install_cmd: 'x', can_install: true });
    await s.check();
    const notice = mount(Notice, { attachTo: document.body });
    fake.on('sysdeps_install', null).on('sysdeps_check', { ok: true, missing: [], distro: 'debian', install_cmd: null, can_install: true });
    await s.install();
    await flushPromises();
    expect(notice.text()).toContain('Bileşenler kuruldu');
    fake.on('app_restart', null);
    await notice.findAll('button').find((b) => b.text() === 'Yeniden Başlat').trigger('click');
    expect(fake.callsOf('app_restart')).toHaveLength(1);
    notice.unmount();
  });
});

describe('deep links', () => {
  it('routes known links and opens "s" links in the browser', async () => {
    const { handleLinks, installDeepLinks } = await import('./deepLinks.js');
    const router = { push: vi.fn() };
    fake.on('plugin:opener|open_url', null).on('plugin:deep-link|get_current', ['mirola://share/AbC']);
    await installDeepLinks(router);
    expect(router.push).toHaveBeenCalledWith('/share/AbC');
    fake.emit('deep-link://new-url', ['mirola://app/storage/notes']);
    expect(router.push).toHaveBeenLastCalledWith('/storage/notes');
    await handleLinks(router, ['::bad', 'mirola://s/xyz']);
    await handleLinks(router, ['https://api.mirola.app/s/q/1']);
    expect(fake.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([
      'https://api.mirola.app/s/xyz',
      'https://api.mirola.app/s/q/1',
    ]);
  });
});

describe('Android wrappers on Linux', () => {
  it('answer without a native call', async () => {
    const a = await import('../core/android.js');
    const { initPlatform } = await import('../core/platform.js');
    await initPlatform();
    const before = fake.calls.length;
    expect(await a.storageGranted()).toBe(true);
    expect(await a.deviceManufacturer()).toBe('');
    await a.requestStorage();
    await a.startBgService();
    await a.setBgSync(false);
    expect(fake.calls.length).toBe(before);
  });

  it.each([
    ['poco', 'Xiaomi / MIUI cihazlar sistem izninden ayrı bir "uyku" listesi tutar'],
    ['oneplus', 'Oppo / Realme / OnePlus cihazlar'],
    ['nokia', 'Bazı üreticiler (Samsung, Xiaomi, Huawei, Oppo…)'],
  ])('manufacturer advice for %s', async (maker, start) => {
    const { oemAdvice } = await import('../core/android.js');
    expect(oemAdvice(maker).startsWith(start)).toBe(true);
  });
});
