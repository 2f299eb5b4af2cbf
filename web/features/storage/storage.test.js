import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storageApi, shareUrlOf } from './storageApi.js';
import { API_BASE } from '../../core/config.js';
import { stubFetch } from '../../testing/stubFetch.js';

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('storageApi requests', () => {
  const odd = 'ç & ğ/?';
  const enc = encodeURIComponent(odd);
  it.each([
    ['items at the root', () => storageApi.items(), 'GET', '/storage/items'],
    ['items of a folder', () => storageApi.items(7), 'GET', '/storage/items?folderId=7'],
    ['search, default limit', () => storageApi.search(odd), 'GET', `/storage/search?q=${enc}&limit=20`],
    ['search, top bar limit', () => storageApi.search('a', 8), 'GET', '/storage/search?q=a&limit=8'],
    ['folder at the root', () => storageApi.createFolder('Yeni'), 'POST', '/storage/folders', { name: 'Yeni' }],
    ['folder in a folder', () => storageApi.createFolder('Yeni', 3), 'POST', '/storage/folders', { name: 'Yeni', parentId: 3 }],
    ['rename folder by id', () => storageApi.renameFolder(3, odd), 'PUT', '/storage/folders/3/rename', { newName: odd }],
    ['delete folder', () => storageApi.deleteFolder(3), 'DELETE', '/storage/folders/3'],
    ['rename file by fileId', () => storageApi.renameFile(odd, 'b'), 'PUT', `/storage/files/${enc}/rename`, { newName: 'b' }],
    ['delete file by fileId', () => storageApi.deleteFile('f-1'), 'DELETE', '/storage/files/f-1'],
    ['quota', () => storageApi.quota(), 'GET', '/storage/quota'],
    ['share by item id, no options', () => storageApi.createShare(12), 'POST', '/storage/files/12/share', {}],
    [
      'share, absent options left out',
      () => storageApi.createShare(12, { password: 'p', expiresAt: null, maxDownloads: undefined }),
      'POST',
      '/storage/files/12/share',
      { password: 'p' },
    ],
    [
      'share with every option',
      () => storageApi.createShare(12, { password: 'p', expiresAt: '2027-01-01T00:00:00Z', maxDownloads: 3 }),
      'POST',
      '/storage/files/12/share',
      { password: 'p', expiresAt: '2027-01-01T00:00:00Z', maxDownloads: 3 },
    ],
    ['trash', () => storageApi.trashItems(), 'GET', '/storage/trash'],
    ['restore', () => storageApi.restore('file', 4), 'POST', '/storage/trash/restore', { type: 'file', id: 4 }],
    ['purge', () => storageApi.purge('folder', 4), 'DELETE', '/storage/trash/folder/4'],
  ])('%s', async (_, call, method, path, body) => {
    const api = stubFetch({ [`${method} ${path.split('?')[0]}`]: { status: 200, body: { ok: 1 } } });
    expect(await call()).toEqual({ ok: true, status: 200, data: { ok: 1 } });
    expect(api.requests).toHaveLength(1);
    expect(api.requests[0]).toMatchObject({ method, path });
    expect(api.requests[0].body).toEqual(body);
  });

  it('answers failures as records, never throwing', async () => {
    stubFetch({ 'DELETE /storage/files/x': { status: 404, body: { error: 'Dosya bulunamadı' } } });
    expect(await storageApi.deleteFile('x')).toMatchObject({ ok: false, status: 404, error: 'Dosya bulunamadı' });
  });

  it('downloads and views by fileId; viewText adds the text', async () => {
    const api = stubFetch({
      'GET /storage/view/f%2F1': { status: 200, body: 'merhaba', headers: { 'Content-Type': 'text/plain' } },
      'GET /storage/download/f%2F1': { status: 200, body: 'xy' },
    });
    const view = await storageApi.viewText('f/1');
    expect(view).toMatchObject({ ok: true, status: 200, text: 'merhaba', contentType: 'text/plain' });
    const blob = await storageApi.downloadBlob('f/1');
    expect(await blob.blob.text()).toBe('xy');
    expect(api.requests.map((r) => r.path)).toEqual(['/storage/view/f%2F1', '/storage/download/f%2F1']);
  });

  it('uploads one "file" part, into a folder when given', async () => {
    const api = stubFetch({ 'POST /storage/upload': { status: 200, body: { id: 1 } } });
    const file = new File(['abc'], 'a.txt');
    expect(await storageApi.upload(file, 5)).toMatchObject({ ok: true, data: { id: 1 } });
    expect(api.requests[0].path).toBe('/storage/upload?folderId=5');
    expect([...api.requests[0].body.keys()]).toEqual(['file']);
    expect(api.requests[0].body.get('file').name).toBe('a.txt');
  });

  it.each([
    ['with a token', 'a b+', `${API_BASE}/storage/preview/f1?token=a%20b%2B`],
    ['without one', null, `${API_BASE}/storage/preview/f1?token=`],
  ])('previewSrc %s', async (_, token, url) => {
    if (token) localStorage.setItem('authToken', token);
    expect(await storageApi.previewSrc('f1')).toBe(url);
  });

  it.each([
    ['a file within the limit, by its length', { body: 'abcd', headers: { 'content-length': '4' } }, { blob: 'abcd' }],
    ['a file within the limit, without a length', { body: 'abcd' }, { blob: 'abcd' }],
    ['a file whose length is over the limit', { body: 'abcde', headers: { 'content-length': '5' } }, { tooBig: true }],
    ['a file that proves longer than the limit while it arrives', { body: 'abcde' }, { tooBig: true }],
    ['a refused file', { status: 403, body: { error: 'yok' } }, { ok: false, status: 403 }],
  ])('mediaBlob: %s', async (_, answer, want) => {
    localStorage.setItem('authToken', 'gizli');
    const api = stubFetch({ 'GET /storage/download/f%201': { status: 200, ...answer } });
    const r = await storageApi.mediaBlob('f 1', 4);
    expect(api.requests).toHaveLength(1);
    expect(api.requests[0].path).toBe('/storage/download/f%201');
    expect(api.requests[0].headers.Authorization).toBe('Bearer gizli');
    if (want.blob) expect([r.ok, await r.blob.text(), r.tooBig]).toEqual([true, want.blob, undefined]);
    else if (want.tooBig) expect(r).toEqual({ ok: true, tooBig: true });
    else expect(r).toMatchObject(want);
  });

  it.each([
    [{ share: { url: 'u1', shareUrl: 'u2' }, url: 'u3' }, 'u1'],
    [{ share: { shareUrl: 'u2' }, url: 'u3' }, 'u2'],
    [{ url: 'u3', shareUrl: 'u4' }, 'u3'],
    [{ shareUrl: 'u4' }, 'u4'],
    [undefined, ''],
  ])('the link of a share answer %#', (data, url) => expect(shareUrlOf(data)).toBe(url));
});

