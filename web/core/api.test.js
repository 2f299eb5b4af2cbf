import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient, patchJson } from './api.js';
import { API_BASE } from './config.js';

// The web transport: the browser's fetch, stubbed per test.
function reply(status, body = '', headers = {}, statusText = '') {
  return new Response(status === 204 ? null : body, { status, statusText, headers });
}

let events;
const record = (e) => events.push([e.type, e.detail]);
beforeEach(() => {
  events = [];
  localStorage.clear();
  window.addEventListener('api:reach', record);
  window.addEventListener('auth:401', record);
});
afterEach(() => {
  window.removeEventListener('api:reach', record);
  window.removeEventListener('auth:401', record);
  vi.unstubAllGlobals();
});

describe('JSON calls', () => {
  it('sends the JSON content type, the extra headers and the token', async () => {
    localStorage.setItem('authToken', 'T1');
    const fetch = vi.fn(async () => reply(200, '{"a":1}'));
    vi.stubGlobal('fetch', fetch);
    expect(await apiClient.get('/x', { 'X-A': 'b' })).toEqual({ ok: true, status: 200, data: { a: 1 } });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe(`${API_BASE}/x`);
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', 'X-A': 'b', Authorization: 'Bearer T1' });
    expect(events).toEqual([['api:reach', true]]);
  });

  it('a 204 gives ok without data', async () => {
    vi.stubGlobal('fetch', async () => reply(204));
    expect(await apiClient.del('/x')).toEqual({ ok: true, status: 204 });
  });

  it.each([
    ['12', 12, 'Çok fazla istek. 12 sn sonra tekrar dene.'],
    [null, undefined, 'Çok fazla istek. Biraz sonra tekrar dene.'],
    ['0', undefined, 'Çok fazla istek. Biraz sonra tekrar dene.'],
    ['soon', undefined, 'Çok fazla istek. Biraz sonra tekrar dene.'],
  ])('429 with Retry-After %s', async (header, retryAfter, error) => {
    vi.stubGlobal('fetch', async () => reply(429, '', header ? { 'Retry-After': header } : {}));
    const r = await apiClient.post('/x', {});
    expect(r).toMatchObject({ ok: false, status: 429, error });
    expect(r.retryAfter).toBe(retryAfter);
  });

  it('prefers the body error, then message, then the status text', async () => {
    vi.stubGlobal('fetch', async () => reply(400, '{"message":"m"}', {}, 'Bad Request'));
    expect((await apiClient.get('/x')).error).toBe('m');
    vi.stubGlobal('fetch', async () => reply(400, '{"error":"e","message":"m"}'));
    expect((await apiClient.get('/x')).error).toBe('e');
    vi.stubGlobal('fetch', async () => reply(404, '', {}, 'Not Found'));
    expect(await apiClient.get('/x')).toMatchObject({ ok: false, status: 404, error: 'Not Found' });
    vi.stubGlobal('fetch', async () => reply(502, ''));
    expect(await apiClient.get('/x')).toMatchObject({ ok: false, status: 502, error: 'HTTP 502' });
    vi.stubGlobal('fetch', async () => reply(413, ''));
    expect(await apiClient.upload('/up', new FormData())).toMatchObject({ ok: false, status: 413, error: 'HTTP 413' });
  });

  it('patchJson sends PATCH with the token and reads the answer', async () => {
    localStorage.setItem('authToken', 'T');
    const fetch = vi.fn(async () => reply(200, '{"title":"Yeni"}'));
    vi.stubGlobal('fetch', fetch);
    expect(await patchJson('/ai/conversations/3', { title: 'Yeni' })).toEqual({ ok: true, status: 200, data: { title: 'Yeni' } });
    const [url, init] = fetch.mock.calls[0];
    expect([url, init.method, init.body]).toEqual([`${API_BASE}/ai/conversations/3`, 'PATCH', '{"title":"Yeni"}']);
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer T' });
    vi.stubGlobal('fetch', async () => reply(404, ''));
    expect(await patchJson('/sync/devices/1', {})).toEqual({ ok: false, status: 404, data: undefined });
    vi.stubGlobal('fetch', async () => Promise.reject(new TypeError('Failed to fetch')));
    expect(await patchJson('/sync/devices/1', {})).toEqual({ ok: false, status: 0, error: 'Failed to fetch' });
    expect(events).toEqual([]);
  });

  it.each([
    ['/auth/me', 'T', 'session_frozen', [{ reason: 'session_frozen' }]],
    ['/auth/me', 'T', null, [{ reason: undefined }]],
    ['/auth/login', 'T', 'session_frozen', []],
    ['/auth/2fa/verify', 'T', null, []],
    ['/notes', null, null, []],
  ])('401 on %s with token %s and reason %s', async (path, token, reason, sent) => {
    if (token) localStorage.setItem('authToken', token);
    vi.stubGlobal('fetch', async () => reply(401, '', reason ? { 'x-auth-reason': reason } : {}));
    const r = await apiClient.get(path);
    expect(r.authReason).toBe(reason || undefined);
    expect(events.filter(([t]) => t === 'auth:401').map(([, d]) => d)).toEqual(sent);
  });

  it('an HTML error page gives status 0 after reach true, then false', async () => {
    vi.stubGlobal('fetch', async () => reply(502, '<html>bad gateway</html>'));
    const r = await apiClient.get('/x');
    expect(r).toMatchObject({ ok: false, status: 0 });
    expect(events).toEqual([['api:reach', true], ['api:reach', false]]);
  });

  it('no connection reports unreachable; an abort does not', async () => {
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Failed to fetch');
    });
    expect(await apiClient.get('/x')).toEqual({ ok: false, status: 0, error: 'Failed to fetch' });
    const ctl = new AbortController();
    ctl.abort();
    vi.stubGlobal('fetch', async (u, init) => {
      init.signal.throwIfAborted();
    });
    expect((await apiClient.postAbortable('/x', {}, ctl.signal)).status).toBe(0);
    expect(events).toEqual([['api:reach', false]]);
  });
});

describe('byte calls', () => {
  it('a resumed download counts the offset into the total', async () => {
    const fetch = vi.fn(async () => reply(206, 'x'.repeat(500), { 'Content-Length': '500' }));
    vi.stubGlobal('fetch', fetch);
    const seen = [];
    const r = await apiClient.download('/f', { offset: 1000, onProgress: (a, t) => seen.push([a, t]) });
    expect(fetch.mock.calls[0][1].headers.Range).toBe('bytes=1000-');
    expect(r).toMatchObject({ ok: true, status: 206, total: 1500 });
    expect(r.bytes.length).toBe(500);
    expect(seen.at(-1)).toEqual([1500, 1500]);
    expect(events).toEqual([]);
  });

  it('content-range decides the total', async () => {
    vi.stubGlobal('fetch', async () => reply(206, 'abc', { 'Content-Range': 'bytes 7-9/10', 'Content-Length': '3' }));
    expect((await apiClient.download('/f', { offset: 7 })).total).toBe(10);
  });

  it('getBlob reports HTTP status on failure', async () => {
    vi.stubGlobal('fetch', async () => reply(403, 'no'));
    expect(await apiClient.getBlob('/f')).toEqual({ ok: false, status: 403, error: 'HTTP 403' });
  });

  it('a web upload sends the form unchanged without progress', async () => {
    const fetch = vi.fn(async () => reply(200, '{"id":5}'));
    vi.stubGlobal('fetch', fetch);
    const form = new FormData();
    form.append('file', new File(['a'], 'a.txt'));
    const progress = vi.fn();
    expect(await apiClient.uploadWithProgress('/up', form, progress)).toEqual({ ok: true, status: 200, data: { id: 5 } });
    expect(fetch.mock.calls[0][1].body).toBe(form);
    expect(progress).not.toHaveBeenCalled();
  });
});

describe('stubFetch', () => {
  it('records a JSON body parsed and a form as sent', async () => {
    const { stubFetch } = await import('../testing/stubFetch.js');
    const api = stubFetch({ 'POST /up': { body: { id: 1 } }, 'POST /j': { body: {} } });
    const form = new FormData();
    form.append('file', new File(['a'], 'a.txt'));
    await apiClient.upload('/up', form);
    await apiClient.post('/j', { a: 1 });
    expect(api.requests.map((r) => r.body)).toEqual([form, { a: 1 }]);
  });
});
