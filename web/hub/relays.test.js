import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeNative } from '../core/native/fake.js';
import { stubFetch } from '../testing/stubFetch.js';
import { clipSkipNotice } from './relays.js';

describe('clipboard skip notice', () => {
  it.each([
    ['an image over its limit', { kind: 'image', size: 31457280, limitMb: 20, name: 'pano.png' }, 'Görsel havuza gönderilmedi (30.0 MB, sınır 20 MB). Senkron → Pano → ayarlar'],
    ['a kind sent by hand only', { kind: 'image', size: 10, limitMb: 0, name: 'pano.png' }, 'Görsel havuza gönderilmedi (bu tür için oto gönder kapalı). Senkron → Pano → ayarlar'],
    ['a long text', { kind: 'text', size: 300000, limitMb: 20, name: null }, 'Metin havuza gönderilmedi (256 KB sınırını aşıyor). Senkron → Pano → ayarlar'],
    ['a file without a name', { kind: 'file', size: 2097152, limitMb: 1 }, 'Dosya havuza gönderilmedi (2.0 MB, sınır 1 MB). Senkron → Pano → ayarlar'],
    ['a named file', { kind: 'file', size: 2097152, limitMb: 1, name: 'a.zip' }, 'a.zip havuza gönderilmedi (2.0 MB, sınır 1 MB). Senkron → Pano → ayarlar'],
  ])('%s', (_, payload, message) => {
    const { notice } = clipSkipNotice(payload, '');
    expect(notice).toEqual({
      kind: 'info',
      title: 'Pano: gönderilmedi',
      message,
      source: 'sync',
      path: '/storage/sync?tab=clipboard',
    });
  });

  it('a skip repeated every second is noticed once; A, B, A three times', () => {
    const a = { kind: 'text', size: 300000, limitMb: 20 };
    const b = { ...a, size: 300001 };
    let key = '';
    const seen = [];
    for (const p of [a, a, a, b, b, a]) {
      const r = clipSkipNotice(p, key);
      key = r.key;
      seen.push(Boolean(r.notice));
    }
    expect(seen).toEqual([true, false, false, true, false, true]);
  });
});

describe('native relays', () => {
  let fake;
  beforeEach(async () => {
    vi.useFakeTimers();
    stubFetch({});
    vi.resetModules();
    fake = installFakeNative({
      commands: { app_platform: 'linux-x86_64', clip_received: true },
      http: () => ({ status: 404, body: '{}' }),
    });
    await (await import('../core/platform.js')).initPlatform();
    setActivePinia(createPinia());
  });
  afterEach(() => {
    fake.uninstall();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('agent jobs show in the jobs store and raise their event; the listener is added once', async () => {
    const relays = await import('./relays.js');
    const jobs = (await import('../core/jobs.js')).useJobsStore();
    const events = [];
    const onEvent = () => events.push(1);
    window.addEventListener('agent:jobs-changed', onEvent);
    await Promise.all([relays.installAgentJobListener(), relays.installAgentJobListener()]);
    await relays.installAgentJobListener();
    expect(fake.listenerCount('agent:job')).toBe(1);
    fake.emit('agent:job', { jobId: 3, status: 'running', label: 'ssh: ls' });
    expect(jobs.running.map((j) => [j.id, j.label, j.path, j.icon])).toEqual([
      ['agent-3', 'ssh: ls', '/profile?tab=agent', 'pi pi-sparkles'],
    ]);
    fake.emit('agent:job', { jobId: 3, status: 'error', error: 'reddedildi' });
    expect(jobs.jobs.map((j) => [j.status, j.note])).toEqual([['error', 'reddedildi']]);
    expect(events).toHaveLength(2);
    window.removeEventListener('agent:jobs-changed', onEvent);
  });

  it('a clipboard item from another device is handed to the native side and noticed', async () => {
    const relays = await import('./relays.js');
    const notifications = (await import('../core/notifications.js')).useNotificationsStore();
    const item = { id: 1, kind: 'text', text: 'y'.repeat(100), deviceName: '' };
    await relays.clipboardAdded(item);
    expect(fake.callsOf('clip_received').map((c) => c.args)).toEqual([{ item }]);
    expect(notifications.items.map((e) => e.message)).toEqual([`Başka cihaz: ${'y'.repeat(80)} panona alındı`]);
  });
});
