import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from './fake.js';
import { nativeFetch } from './http.js';

let fake;
afterEach(() => {
  fake.uninstall();
  vi.resetModules();
});

describe('native fetch', () => {
  it.each([
    ["Ayşe'nin Bilgisayarı", 'Ay%C5%9Fe\'nin%20Bilgisayar%C4%B1'],
    ['Ofis PC-2 (linux)', 'Ofis PC-2 (linux)'],
    ['', ''],
    ['Café', 'Caf%C3%A9'],
  ])('sends the device name %j as %j', async (name, sent) => {
    const seen = [];
    fake = installFakeNative({ http: (req) => (seen.push(req), { status: 204 }) });
    const res = await nativeFetch('https://api.mirola.app/api/auth/register', {
      method: 'POST',
      headers: { 'X-Device-Name': name, 'X-Device-Platform': 'linux' },
      body: '{}',
    });
    expect(res.status).toBe(204);
    expect(seen[0].headers['x-device-name']).toBe(sent);
    expect(seen[0].headers['x-device-platform']).toBe('linux');
  });

  it('an abort while the host prepares the request is not lost: the API client answers status 0', async () => {
    const ctrl = new AbortController();
    fake = installFakeNative({
      commands: {
        'plugin:http|fetch': () => (ctrl.abort(), 1),
        'plugin:http|fetch_send': { status: 200, statusText: 'OK', url: '', headers: [] },
        'plugin:http|fetch_read_body': new ArrayBuffer(0),
      },
    });
    const { apiClient } = await import('../api.js');
    expect(await apiClient.postAbortable('/notes', { a: 1 }, ctrl.signal)).toMatchObject({ ok: false, status: 0 });
    expect(fake.callsOf('plugin:http|fetch_send')).toHaveLength(0);
    expect(fake.callsOf('plugin:http|fetch_cancel').map((c) => c.args)).toEqual([{ rid: 1 }]);
  });

  it('an abort while the answer is awaited cancels the request: status 0', async () => {
    const ctrl = new AbortController();
    fake = installFakeNative({
      http: () => (ctrl.abort(), new Promise((resolve) => setTimeout(() => resolve({ status: 200, body: '{}' }), 20))),
    });
    const { apiClient } = await import('../api.js');
    expect(await apiClient.postAbortable('/notes', { a: 1 }, ctrl.signal)).toMatchObject({ ok: false, status: 0 });
    expect(fake.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
  });

  it('an abort while a form body is encoded sends nothing', async () => {
    fake = installFakeNative();
    const ctrl = new AbortController();
    const form = new FormData();
    form.append('f', new File(['x'], 'x.txt'));
    const pending = nativeFetch('https://api.mirola.app/api/up', { method: 'POST', body: form, signal: ctrl.signal });
    ctrl.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(fake.callsOf('plugin:http|fetch')).toHaveLength(0);
  });
});
