import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from './native/fake.js';

// Inside the desktop program: the fake bridge is in place before the page's
// modules load.
let fake;
async function load(path) {
  return import(/* @vite-ignore */ path);
}
beforeEach(() => {
  vi.resetModules();
  fake = installFakeNative({ commands: { app_platform: 'linux-x86_64', app_hostname: 'kutu' } });
});
afterEach(() => fake.uninstall());

describe('platform and device', () => {
  it('settles the platform from app_platform', async () => {
    const p = await load('./platform.js');
    expect(p.isNativeShell).toBe(true);
    expect(p.platformReady.value).toBe(false);
    expect(await p.initPlatform()).toBe('desktop');
    expect(p.platformReady.value).toBe(true);
  });

  it('a failing app_platform keeps the guess', async () => {
    fake.on('app_platform', () => {
      throw 'boom';
    });
    const p = await load('./platform.js');
    expect(await p.initPlatform()).toBe('desktop');
  });

  it.each([
    [{ deviceId: 3, name: 'Ofis' }, 'Ofis'],
    [{ deviceId: null, name: 'Ofis' }, 'kutu'],
    [{ deviceId: 3, name: null }, 'kutu'],
    [{ deviceId: 3, name: 'Tur PC · İş' }, 'Tur%20PC%20%C2%B7%20%C4%B0%C5%9F'],
  ])('device name from sync config %j', async (cfg, name) => {
    fake.on('sync_config', cfg);
    const d = await load('./device.js');
    expect(await d.deviceHeaders()).toEqual({ 'X-Device-Name': name, 'X-Device-Platform': 'linux' });
  });

  it('in a browser it does not know, "Tarayıcı" goes out encoded as in the program', async () => {
    fake.uninstall();
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Robot/1.0');
    const d = await load('./device.js');
    const headers = await d.deviceHeaders();
    expect(headers).toEqual({ 'X-Device-Name': 'Taray%C4%B1c%C4%B1', 'X-Device-Platform': 'web' });
    expect(() => new Headers(headers)).not.toThrow();
    fake = installFakeNative({ commands: { app_platform: 'linux-x86_64' } });
    vi.restoreAllMocks();
  });

  it('falls back to the fixed name when nothing answers', async () => {
    fake.on('app_hostname', () => {
      throw 'x';
    });
    const d = await load('./device.js');
    expect(await d.getDeviceInfo()).toEqual({ deviceName: 'Bu bilgisayar', platform: 'linux' });
  });
});

describe('token store', () => {
  it('keeps values in auth.json, opened once', async () => {
    const { tokenStore, kvStore } = await load('./tokenStore.js');
    await tokenStore.set('tok');
    await kvStore.set('trustToken', 'tr');
    expect(await tokenStore.get()).toBe('tok');
    await tokenStore.clear();
    expect(await tokenStore.get()).toBe(null);
    expect(fake.stores.get('auth.json').get('trustToken')).toBe('tr');
    expect(fake.callsOf('plugin:store|load')).toHaveLength(1);
    expect(fake.callsOf('plugin:store|save')).toHaveLength(3);
  });
});

describe('api client through the host', () => {
  it('goes through plugin:http and streams the reply', async () => {
    const seen = [];
    fake = installFakeNative({
      http: (req) => {
        seen.push(req);
        return { status: 200, headers: { 'content-type': 'application/json' }, chunks: [[123, 34, 97, 34], [58, 49, 125]].map((a) => new Uint8Array(a)) };
      },
    });
    fake.stores.set('auth.json', new Map([['authToken', 'T9']]));
    const { apiClient } = await load('./api.js');
    const r = await apiClient.post('/notes', { a: 1 });
    expect(r).toEqual({ ok: true, status: 200, data: { a: 1 } });
    expect(seen[0]).toMatchObject({
      method: 'POST',
      url: 'https://api.mirola.app/api/notes',
      body: '{"a":1}',
      headers: { authorization: 'Bearer T9', 'content-type': 'application/json' },
    });
  });

  it('a form with two files goes through the host fetch as multipart', async () => {
    const seen = [];
    fake = installFakeNative({ http: (req) => (seen.push(req), { status: 201, body: '{"n":2}' }) });
    const { apiClient } = await load('./api.js');
    const form = new FormData();
    form.append('a', new File(['1'], 'a.txt'));
    form.append('b', new File(['2'], 'b.txt'));
    const progress = vi.fn();
    expect(await apiClient.uploadWithProgress('/up', form, progress)).toEqual({ ok: true, status: 201, data: { n: 2 } });
    expect(seen[0].headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(new TextDecoder().decode(seen[0].body)).toContain('filename="b.txt"');
    expect(fake.callsOf('upload_open')).toHaveLength(0);
    expect(progress).not.toHaveBeenCalled();
  });
});

describe('upload bridge', () => {
  const MiB = 1024 * 1024;

  it('sends a 9 MiB file in slices of 4, 4 and 1 MiB, then the request', async () => {
    let written = 0;
    fake.on('upload_open', null);
    fake.on('upload_chunk', (body, opts) => {
      expect(opts.headers['x-upload-id']).toBe(fake.callsOf('upload_open')[0].args.id);
      written += body.byteLength;
      if (written === 8 * MiB) fake.emit('upload://progress', { id: 'other', sent: 1, total: 1 });
      return written;
    });
    fake.on('upload_send', ({ args }) => {
      fake.emit('upload://progress', { id: args.id, sent: 5, total: 0 });
      return { status: 200, body: '{"id":7}' };
    });
    localStorage.clear();
    const { apiClient } = await load('./api.js');
    const form = new FormData();
    form.append('folderId', '12');
    form.append('file', new File([new Uint8Array(9 * MiB)], 'big.bin', { type: 'application/x-big' }));
    form.append('note', 'x');
    const progress = [];
    const r = await apiClient.uploadWithProgress('/storage/upload', form, (s, t) => progress.push([s, t]));
    expect(r).toEqual({ ok: true, status: 200, data: { id: 7 } });
    expect(fake.callsOf('upload_chunk').map((c) => c.args.byteLength)).toEqual([4 * MiB, 4 * MiB, MiB]);
    const { args } = fake.callsOf('upload_send')[0].args;
    expect(args).toMatchObject({
      url: 'https://api.mirola.app/api/storage/upload',
      method: 'POST',
      field: 'file',
      fileName: 'big.bin',
      mime: 'application/x-big',
      fields: [['folderId', '12'], ['note', 'x']],
      headers: [],
    });
    expect(progress).toEqual([[5, 9 * MiB], [9 * MiB, 9 * MiB]]);
    expect(fake.listenerCount('upload://progress')).toBe(0);
  });

  it('a file chosen in the window is opened by description and never sliced', async () => {
    fake.on('upload_open_chosen', true).on('upload_send', ({ args }) => {
      fake.emit('upload://progress', { id: args.id, sent: 3 * MiB, total: 6 * MiB });
      return { status: 201, body: '{"id":8}' };
    });
    const { apiClient } = await load('./api.js');
    const form = new FormData();
    form.append('file', new File([new Uint8Array(6 * MiB)], 'film.mkv', { lastModified: 1767323045678 }));
    const progress = [];
    expect(await apiClient.uploadWithProgress('/storage/upload', form, (s, t) => progress.push([s, t]))).toEqual({ ok: true, status: 201, data: { id: 8 } });
    const [opened] = fake.callsOf('upload_open_chosen');
    expect(opened.args).toEqual({ id: fake.callsOf('upload_send')[0].args.args.id, name: 'film.mkv', size: 6 * MiB, modified: 1767323045678 });
    expect(fake.callsOf('upload_open')).toHaveLength(0);
    expect(fake.callsOf('upload_chunk')).toHaveLength(0);
    expect(progress).toEqual([[3 * MiB, 6 * MiB], [6 * MiB, 6 * MiB]]);
  });

  it('a drop that reached the page as a URI list alone goes up as the files the host saw dropped', async () => {
    const { droppedFiles } = await load('./uploadBridge.js');
    const transfer = (files, types) => ({ files, types });
    const own = new File(['x'], 'own.txt');
    fake.on('upload_take_dropped', [{ name: 'film.mkv', size: 6 * MiB, modified: 1767323045678 }]);
    expect(await droppedFiles(transfer([own], ['Files']))).toEqual([own]);
    expect(await droppedFiles(transfer([], ['text/plain']))).toEqual([]);
    expect(fake.callsOf('upload_take_dropped')).toHaveLength(0);
    const [film] = await droppedFiles(transfer([], ['text/uri-list', 'text/html']));
    expect([film.name, film.size, film.lastModified]).toEqual(['film.mkv', 6 * MiB, 1767323045678]);

    const { apiClient } = await load('./api.js');
    const send = async (opens) => {
      fake.on('upload_open_chosen', opens).on('upload_send', { status: 201, body: '{"id":8}' });
      const form = new FormData();
      form.append('file', film);
      return apiClient.upload('/storage/upload', form);
    };
    expect(await send(true)).toEqual({ ok: true, status: 201, data: { id: 8 } });
    expect(fake.callsOf('upload_open_chosen')[0].args).toMatchObject({ name: 'film.mkv', size: 6 * MiB, modified: 1767323045678 });
    // Changed since the drop: the page holds none of its bytes, so it cannot stage it instead.
    expect(await send(false)).toEqual({ ok: false, status: 0, error: 'Dosya seçildikten sonra değişti' });
    expect(fake.callsOf('upload_open')).toHaveLength(0);
    expect(fake.callsOf('upload_chunk')).toHaveLength(0);
  });

  it('cancels and reports the first error when a slice fails', async () => {
    fake.on('upload_open', null);
    fake.on('upload_chunk', () => {
      throw 'disk dolu';
    });
    fake.on('upload_cancel', () => {
      throw 'ignored';
    });
    const { apiClient } = await load('./api.js');
    const form = new FormData();
    form.append('file', new File(['abc'], 'a.txt'));
    expect(await apiClient.upload('/up', form)).toEqual({ ok: false, status: 0, error: 'disk dolu' });
    expect(fake.callsOf('upload_cancel')[0].args).toEqual({ id: fake.callsOf('upload_open')[0].args.id });
    expect(fake.callsOf('upload_send')).toHaveLength(0);
  });

  it('an empty file sends no slice; an error status reads the body', async () => {
    fake.on('upload_open', null).on('upload_send', { status: 413, body: 'not json' });
    const { apiClient } = await load('./api.js');
    const form = new FormData();
    form.append('file', new File([], 'empty.txt'));
    expect(await apiClient.uploadPut('/up', form)).toEqual({ ok: false, status: 413, body: undefined, error: 'HTTP 413' });
    expect(fake.callsOf('upload_chunk')).toHaveLength(0);
    expect(fake.callsOf('upload_send')[0].args.args.method).toBe('PUT');
  });
});

describe('copyText', () => {
  it('uses clip_write_text inside the program', async () => {
    fake.on('clip_write_text', null);
    const { copyText } = await load('./clipboard.js');
    expect(await copyText('merhaba')).toBe(true);
    expect(await copyText('gizli', { secret: true })).toBe(true);
    expect(fake.callsOf('clip_write_text').map((c) => c.args)).toEqual([{ text: 'merhaba' }, { text: 'gizli', secret: true }]);
  });
});

describe('openLink', () => {
  it('opens API-host links it knows inside the page, others in the browser', async () => {
    fake.on('plugin:opener|open_url', null);
    const links = await load('./links.js');
    const router = { push: vi.fn() };
    links.registerLinkRouter(router);
    await links.openLink('https://api.mirola.app/share/abc');
    await links.openLink('https://api.mirola.app/s/abc');
    await links.openLink('https://example.org/share/abc');
    expect(router.push.mock.calls).toEqual([['/share/abc']]);
    expect(fake.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([
      'https://api.mirola.app/s/abc',
      'https://example.org/share/abc',
    ]);
  });
});
