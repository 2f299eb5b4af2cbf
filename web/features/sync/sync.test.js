import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeNative } from '../../core/native/fake.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { activityEntry, conflictView, deletedItem, deviceView } from './views.js';

let fake = null;
const CONFIG = { deviceId: 1, name: 'Bu PC', slug: 'dev1', roots: [], mirrors: [], mirrorRoot: null, lastSeq: 0, paused: false };

// The sync module loaded afresh inside the fake program; `log` gets every
// platform request and native call in order.
async function load({ commands = {}, routes = {} } = {}) {
  fake?.uninstall();
  vi.resetModules();
  const log = [];
  fake = installFakeNative({
    commands: { app_platform: 'linux-x86_64', sync_config: CONFIG, sync_default_mirror_root: '/home/omni/MirolaSync', ...commands },
  });
  const traced = Object.fromEntries(
    Object.entries(routes).map(([k, v]) => [k, (req) => (log.push(`${req.method} ${req.path}`), typeof v === 'function' ? v(req) : v)]),
  );
  const api = stubFetch(traced);
  setActivePinia(createPinia());
  const { useAuthStore } = await import('../../auth/store.js');
  useAuthStore().token = 'test-token';
  const mod = await import('./syncApi.js');
  return { ...mod, api, log, fake };
}
const ok = (body) => ({ status: 200, body });

afterEach(() => {
  fake?.uninstall();
  fake = null;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('device views', () => {
  const now = Date.parse('2026-01-10T12:00:00Z');
  const ago = (ms) => new Date(now - ms).toISOString();
  const view = (d, cfg = CONFIG, ua) => {
    if (ua) vi.stubGlobal('navigator', { userAgent: ua });
    return deviceView({ id: 2, name: 'Telefon', slug: 'dev2', platform: 'android', ...d }, cfg, '/home/omni/MirolaSync', [], now);
  };
  it.each([
    ['179,999 ms ago is online', { lastSeenAt: ago(179_999) }, true],
    ['180,000 ms ago is offline', { lastSeenAt: ago(180_000) }, false],
    ['never seen is offline', { lastSeenAt: null }, false],
    ['this device is always online', { id: 1, lastSeenAt: ago(86_400_000) }, true],
  ])('%s', (_, d, online) => expect(view(d).online).toBe(online));
  it.each([
    [{ status: 'revoked', replacedDeviceId: 3 }, 'view'],
    [{ replacedDeviceId: 3 }, 'replace'],
    [{}, 'new'],
  ])('role of %j is %s', (d, role) => expect(view(d).role).toBe(role));
  it.each([
    [[{ sourceDeviceId: 2, sourcePath: '', enabled: true }], 'all'],
    [[{ sourceDeviceId: 2, sourcePath: 'Kamera', enabled: true }], 'partial'],
    [[{ sourceDeviceId: 2, sourcePath: '', enabled: false }], 'off'],
    [[{ sourceDeviceId: 3, sourcePath: '', enabled: true }], 'off'],
  ])('mirrors %j give %s', (mirrors, mode) => expect(view({}, { ...CONFIG, mirrors }).mirror).toBe(mode));
  it('this device mirrors nothing and has no mirror folder', () => {
    const me = view({ id: 1 }, { ...CONFIG, mirrors: [{ sourceDeviceId: 1, sourcePath: '', enabled: true }] });
    expect([me.mirror, me.mirrorPath, me.isThis]).toEqual(['off', null, true]);
  });
  it.each([
    [{}, CONFIG, undefined, '/home/omni/MirolaSync/dev2'],
    [{ slug: '' }, CONFIG, undefined, '/home/omni/MirolaSync'],
    [{}, { ...CONFIG, mirrorRoot: 'D:\\Ayna' }, 'Mozilla/5.0 (Windows NT 10.0)', 'D:\\Ayna\\dev2'],
  ])('mirror folder of %j', (d, cfg, ua, path) => expect(view(d, cfg, ua).mirrorPath).toBe(path));
  it('an unknown platform is "unknown"', () => expect(view({ platform: 'beos' }).platform).toBe('unknown'));
});

describe('records of the lists', () => {
  const devices = [{ id: 1, name: 'Bu PC' }, { id: 2, name: 'Telefon' }];
  it.each([
    [{ seq: 5, authorDeviceId: null, deviceId: 1, path: 'a.txt', versionNo: 1 }, 'sistem', 'add'],
    [{ seq: 6, authorDeviceId: 7, deviceId: 1, path: 'a.txt', versionNo: 2 }, '#7', 'modify'],
    [{ seq: 7, authorDeviceId: 2, deviceId: 1, path: 'a.txt', isDeleted: true }, 'Telefon', 'delete'],
    [{ seq: 8, authorDeviceId: 2, deviceId: 1, path: 'a.txt', isDeleted: true, hasConflict: true }, 'Telefon', 'conflict'],
  ])('activity %j', (c, device, op) => {
    expect(activityEntry(c, devices)).toMatchObject({ id: String(c.seq), device, op, path: 'Bu PC/a.txt' });
  });
  it.each([
    [{ deletedByDeviceName: 'Eski PC', deletedByDeviceId: 2 }, 'Eski PC'],
    [{ deletedByDeviceId: 2 }, 'Telefon'],
    [{ deletedByDeviceId: 9 }, '#9'],
    [{}, 'bilinmiyor'],
  ])('the trash names who deleted %j', (n, device) => {
    expect(deletedItem({ id: 4, path: 'x/y.txt', kind: 'file', deletedByUsername: 'demo', ...n }, devices).deletedBy).toEqual({ device, user: 'demo' });
  });
  it.each([
    ['head by headVersionId', [{ id: 8, versionNo: 3, authorDeviceName: 'Telefon', authorUsername: 'ayse' }, { id: 9, versionNo: 4, isCurrent: true, authorDeviceName: 'X' }], 'Telefon', 3],
    ['else the current one', [{ id: 9, versionNo: 4, isCurrent: true, authorDeviceName: 'X', authorUsername: 'ayse' }], 'X', 4],
    ['failed versions keep "?"', [], '?', 0],
  ])('conflict: %s', (_, versions, device, version) => {
    const c = conflictView({ nodeId: 4, versionId: 7, headVersionId: 8, path: 'a/b.txt', deviceId: 1, at: 'T' }, versions, 'Bu PC');
    expect([c.theirs.device, c.theirs.version, c.mine.device, c.id, c.node.name]).toEqual([device, version, 'Bu PC', '7', 'b.txt']);
  });
  it('the sides follow who wrote them: a conflict version of the other device is theirs', () => {
    const versions = [
      { id: 7, versionNo: 3, isConflict: true, authorDeviceName: 'Ev Bilgisayarı', authorUsername: 'demo', size: 5 },
      { id: 8, versionNo: 4, isCurrent: true, authorDeviceName: 'Bu PC', authorUsername: 'demo', size: 9 },
    ];
    const c = conflictView({ nodeId: 4, versionId: 7, headVersionId: 8, path: 'a/b.txt', deviceId: 1, at: 'T' }, versions, 'Bu PC');
    expect([c.mine.device, c.mine.version, c.theirs.device, c.theirs.version, c.id, c.node.versionId]).toEqual(['Bu PC', 4, 'Ev Bilgisayarı', 3, '7', 7]);
  });
  it('a conflict without a version is known by its node', () => {
    expect(conflictView({ nodeId: 4, versionId: 0, path: 'b.txt', deviceId: 1 }, [], null).id).toBe('4');
  });
});

describe('sync module', () => {
  it('lists a level: folders first, Turkish order, local files synced, conflicts marked', async () => {
    const { syncApi, fake: f } = await load({
      commands: { sync_local_path: (a) => (a.path === 'D/ılık.txt' ? '/home/omni/D/ılık.txt' : null) },
      routes: {
        'GET /sync/nodes': ok([
          { id: 1, deviceId: 2, path: 'D/zeytin.txt', kind: 'file' },
          { id: 2, deviceId: 2, path: 'D/ılık.txt', kind: 'file' },
          { id: 3, deviceId: 2, path: 'D/çay', kind: 'dir' },
          { id: 4, deviceId: 2, path: 'D/ağaç.md', kind: 'file', hasConflict: true },
          { id: 5, deviceId: 2, path: 'D/Belge', kind: 'dir' },
        ]),
      },
    });
    const list = await syncApi.children('2:D', null);
    expect(list.map((n) => [n.name, n.type, n.state])).toEqual([
      ['Belge', 'folder', 'synced'],
      ['çay', 'folder', 'synced'],
      ['ağaç.md', 'file', 'conflict'],
      ['ılık.txt', 'file', 'synced'],
      ['zeytin.txt', 'file', 'cloud'],
    ]);
    expect(f.callsOf('sync_local_path').map((c) => c.args)).toEqual([
      { deviceId: 2, path: 'D/zeytin.txt' },
      { deviceId: 2, path: 'D/ılık.txt' },
      { deviceId: 2, path: 'D/ağaç.md' },
    ]);
  });

  it('resolving finds the engine conflict, then resolves, clears and pulls in that order', async () => {
    const conflicts = [{ nodeId: 4, path: 'a.txt', deviceId: 1, versionId: 7, headVersionId: 8, at: 'T' }, { nodeId: 5, path: 'b.txt', deviceId: 1, versionId: 0, headVersionId: 8, at: 'T' }];
    const { syncApi, log, fake: f } = await load({
      commands: {
        sync_conflicts: conflicts,
        sync_conflict_done: (a) => (log.push(`done ${a.nodeId}`), null),
        sync_pull_now: () => (log.push('pull'), null),
      },
      routes: { 'POST /sync/versions/7/resolve': ok({ ok: true }) },
    });
    await syncApi.resolveConflict('7', 'keep-both');
    expect(log).toEqual(['POST /sync/versions/7/resolve', 'done 4', 'pull']);
    expect(f.calls.find((c) => c.cmd === 'sync_conflict_done').args).toEqual({ nodeId: 4 });
    await expect(syncApi.resolveConflict('5', 'mine')).rejects.toThrow('Çakışma sürümü bulunamadı (sunucudan yeniden yükle)');
    await expect(syncApi.resolveConflict('99', 'mine')).rejects.toThrow('Çakışma sürümü bulunamadı (sunucudan yeniden yükle)');
  });

  it('a conflict whose record names no version resolves the newest conflict version of its node, listed by the engine or not', async () => {
    const versions = [
      { id: 30, versionNo: 3, isConflict: true, authorDeviceName: 'Laptop', size: 4 },
      { id: 31, versionNo: 4, isConflict: false, isCurrent: true, authorDeviceName: 'Telefon', authorUsername: 'ayse', size: 9 },
      { id: 32, versionNo: 5, isConflict: true, authorDeviceName: 'Masaüstü', size: 7 },
    ];
    const cases = [
      ['listed by the engine after a pull', [{ nodeId: 5, path: 'D/b.txt', deviceId: 1, versionId: 0, headVersionId: 31, at: 'T' }]],
      ['marked on the tree only (the engine list is empty after a restart)', []],
    ];
    for (const [name, listed] of cases) {
      const { syncApi, log } = await load({
        commands: { sync_conflicts: listed, sync_conflict_done: (a) => (log.push(`done ${a.nodeId}`), null), sync_pull_now: () => (log.push('pull'), null) },
        routes: { 'GET /sync/nodes/5/versions': ok(versions), 'POST /sync/versions/32/resolve': ok({ ok: true }) },
      });
      const view = listed.length
        ? (await syncApi.conflicts())[0]
        : await syncApi.nodeConflict({ id: '5', path: 'D/b.txt', deviceId: '1', versionId: 31, mtime: 'T' });
      expect([view.id, view.node.versionId, view.mine.device, view.mine.version, view.theirs.device, view.theirs.user, view.theirs.version], name).toEqual(['5', 32, 'Masaüstü', 5, 'Telefon', 'ayse', 4]);
      log.length = 0;
      await syncApi.resolveConflict(view.id, 'theirs');
      expect(log, name).toEqual(['GET /sync/nodes/5/versions', 'POST /sync/versions/32/resolve', 'done 5', 'pull']);
    }
  });

  it('caches the device list for 10 s, asks the default mirror root once, tries the platform once', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.parse('2026-01-10T12:00:00Z'));
    const { syncApi, api, fake: f } = await load({
      commands: { app_platform: 'windows-x86_64' },
      routes: {
        'GET /sync/devices': ok([{ id: 1, name: 'Bu PC', slug: 'dev1', platform: 'linux' }, { id: 2, name: 'Telefon', slug: 'dev2' }]),
        'GET /sync/devices/1/roots': ok([]),
        'GET /sync/devices/2/roots': { status: 500, body: { error: 'yok' } },
        'PATCH /sync/devices/1': { status: 500, body: {} },
        'GET /sync/activity': ok({ changes: [] }),
      },
    });
    const count = (key) => api.requests.filter((r) => `${r.method} ${r.path.split('?')[0]}` === key).length;
    await syncApi.devices();
    await syncApi.devices();
    expect([count('GET /sync/devices'), count('PATCH /sync/devices/1'), f.callsOf('sync_default_mirror_root').length]).toEqual([2, 1, 1]);
    expect(api.requests.find((r) => r.method === 'PATCH').body).toEqual({ platform: 'windows' });
    expect(count('GET /sync/devices/2/roots')).toBe(1); // the failure is cached as []
    await syncApi.activity();
    expect(count('GET /sync/devices')).toBe(2);
    vi.setSystemTime(Date.parse('2026-01-10T12:00:10Z'));
    await syncApi.activity();
    expect(count('GET /sync/devices')).toBe(3);
    expect((await syncApi.roots(2)).length).toBe(0);
    expect(count('GET /sync/devices/2/roots')).toBe(2);
    await expect(syncApi.renameDevice('1', 'Yeni')).rejects.toThrow('PATCH /sync/devices/1: 500');
  });

  it('a new root merges its excludes and reloads the rules before the engine gets it', async () => {
    const { syncApi, log, fake: f } = await load({
      commands: {
        sync_start: () => (log.push('sync_start'), null),
        sync_set_roots: () => (log.push('sync_set_roots'), null),
      },
      routes: {
        'GET /sync/devices/1/roots': ok([]),
        'GET /sync/ignore': ok({ defaults: ['.git/'], global: [], device: ['*.tmp', 'node_modules/'] }),
        'PUT /sync/ignore': ok({ ok: true }),
      },
    });
    await syncApi.roots('1');
    const root = await syncApi.addRoot('1', { localPath: '/home/omni/Projeler/', name: 'Projeler', access: 'ro', excludes: ['node_modules/', '*.log'] });
    expect(log).toEqual(['GET /sync/devices/1/roots', 'GET /sync/ignore?deviceId=1', 'PUT /sync/ignore?deviceId=1', 'sync_start', 'sync_set_roots']);
    expect(fake.callsOf('sync_set_roots')[0].args.roots).toEqual([{ localPath: '/home/omni/Projeler/', relPath: 'Projeler', kind: 'dir', mode: 'ro', enabled: true }]);
    expect(root).toMatchObject({ id: '1:Projeler', name: 'Projeler', excludes: ['node_modules/', '*.log'], mirrored: false });
    expect(f.callsOf('sync_start')[0].args).toEqual({ token: 'test-token', api: 'https://api.mirola.app' });
    await syncApi.roots('1');
    expect(log.filter((l) => l.startsWith('GET /sync/devices/1/roots')).length).toBe(2); // adding cleared the cache
  });

  it.each([
    ['a failed merge adds no root', { ...CONFIG }, ['x/'], 'İstek başarısız'],
    ['the same place', { ...CONFIG, roots: [{ relPath: 'Projeler', localPath: '/b', kind: 'dir', mode: 'rw', enabled: true }] }, [], 'Bu konum zaten senkronda: Projeler'],
    ['inside a root', { ...CONFIG, roots: [{ relPath: 'Projeler', localPath: '/a', kind: 'dir', mode: 'rw', enabled: true }] }, [], 'Bu konum zaten senkronda: Projeler/web'],
    ['around a root', { ...CONFIG, roots: [{ relPath: 'Projeler/web/src', localPath: '/a', kind: 'dir', mode: 'rw', enabled: true }] }, [], 'Bu konum zaten senkronda: Projeler/web'],
  ])('refuses a new root: %s', async (_, cfg, excludes, text) => {
    const { syncApi, fake: f } = await load({
      commands: { sync_config: cfg, sync_set_roots: null, sync_start: null },
      routes: { 'GET /sync/ignore': () => { throw new TypeError('İstek başarısız'); } },
    });
    const localPath = text.includes('web') ? '/home/omni/Projeler/web' : '/home/omni/Projeler';
    await expect(syncApi.addRoot('1', { localPath, name: 'P', access: 'rw', excludes })).rejects.toThrow(text);
    expect(f.callsOf('sync_set_roots')).toEqual([]);
  });

  it('switching a device off drops its partial mirrors too', async () => {
    const mirrors = [
      { sourceDeviceId: 2, sourcePath: 'Kamera', enabled: true },
      { sourceDeviceId: 2, sourcePath: '', enabled: true },
      { sourceDeviceId: 3, sourcePath: 'Belgeler', enabled: true },
    ];
    const { syncApi, fake: f } = await load({ commands: { sync_config: { ...CONFIG, mirrors }, sync_set_mirrors: null } });
    await syncApi.setMirror('2', 'off');
    await syncApi.setMirror('3', 'all');
    expect(f.callsOf('sync_set_mirrors').map((c) => c.args)).toEqual([
      { mirrors: [mirrors[2]], mirrorRoot: null },
      { mirrors: [mirrors[0], mirrors[1], { sourceDeviceId: 3, sourcePath: '', enabled: true }], mirrorRoot: null },
    ]);
  });

  it('a text preview stops reading after 800,000 bytes and keeps 200,000 characters', async () => {
    const { syncApi } = await load();
    let pulled = 0;
    const chunk = new Uint8Array(65536).fill(97);
    const body = new ReadableStream({
      pull(c) {
        pulled += chunk.length;
        c.enqueue(chunk);
      },
    });
    vi.stubGlobal('fetch', async () => new Response(body, { status: 200 }));
    const p = await syncApi.versionPreview('9', 'text/plain');
    expect([p.kind, p.text.length]).toEqual(['text', 200_000]);
    expect(pulled).toBeLessThan(800_000 + 4 * chunk.length);
  });

  it('an image preview takes the type of the name, whatever the answer says', async () => {
    const { syncApi } = await load({ routes: { 'GET /sync/versions/9/download': { status: 200, body: '<script>x</script>', headers: { 'content-type': 'text/html' } } } });
    const made = [];
    vi.stubGlobal('URL', Object.assign(class extends URL {}, { createObjectURL: (b) => (made.push(b.type), 'blob:x'), revokeObjectURL() {} }));
    expect(await syncApi.versionPreview('9', 'image/png')).toEqual({ kind: 'image', url: 'blob:x' });
    expect(made).toEqual(['image/png']);
    // A PDF goes to the page's own viewer as bytes: no URL, no frame.
    const pdf = await syncApi.versionPreview('9', 'application/pdf');
    expect([pdf.kind, pdf.url, await pdf.blob.text()]).toEqual(['pdf', undefined, '<script>x</script>']);
    expect(made).toEqual(['image/png']);
    expect(await syncApi.versionPreview('9', 'application/zip')).toEqual({ kind: 'none' });
  });
});

describe('a stopped root on the status bar', () => {
  const STOPPED = { localPath: '/home/omni/Docs', message: 'Eşitleme klasörü değişmiş (başka bir disk ya da yeniden oluşturulmuş bir klasör): /home/omni/Docs.' };

  it('shows its Turkish reason and takes the folder now in its place only when asked, once', async () => {
    let stopped = [STOPPED];
    const { fake: f } = await load({
      commands: {
        sync_stopped_roots: () => stopped,
        sync_confirm_root: () => ((stopped = []), null),
        sync_status: { state: 'error', queued: 0, error: STOPPED.message },
      },
    });
    const { useSyncStore } = await import('./store.js');
    useSyncStore().status = { state: 'error', queued: 0, error: STOPPED.message };
    const { default: Bar } = await import('./SyncStatusBar.vue');
    const wrapper = mount(Bar);
    await flushPromises();
    expect(wrapper.findAll('.sy-stopped-root').map((r) => r.text())).toEqual([`${STOPPED.message} Bu klasörü kullan`]);
    expect(f.callsOf('sync_confirm_root')).toEqual([]);
    const use = wrapper.findAll('button').find((b) => b.text() === 'Bu klasörü kullan');
    await use.trigger('click');
    await use.trigger('click');
    await flushPromises();
    expect(f.callsOf('sync_confirm_root').map((c) => c.args)).toEqual([{ localPath: '/home/omni/Docs' }]);
    expect(wrapper.findAll('.sy-stopped-root')).toEqual([]);
  });
});
