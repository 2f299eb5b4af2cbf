import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { API_BASE } from '../../core/config.js';
import { stubFetch } from '../../testing/stubFetch.js';
import {
  abuseApi, abuseReasons, BUILT_IN_REASONS, deleteLinkFor, dropboxApi, friendSharesApi, isBoxActive, publicShareApi,
  PUBLIC_WEB, shareErrorText, TAKEDOWN_TEXT,
} from './sharingApi.js';
import { fileIdOfLink, mergePage } from './links.js';
import { boxBody } from './boxes.js';
import { useFileshareStore } from './store.js';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('sharing rules', () => {
  it.each([
    ['451', { status: 451, error: 'x' }, TAKEDOWN_TEXT],
    ['"HTTP 451" inside a 500', { status: 500, error: 'upstream HTTP 451' }, TAKEDOWN_TEXT],
    ['429', { status: 429, error: 'x' }, 'Çok sık istek; biraz sonra tekrar dene'],
    ['no answer', { status: 0, error: 'Failed' }, 'Sunucuya ulaşılamadı'],
    ['an error text', { status: 500, error: 'Bozuk' }, 'Bozuk'],
    ['none', { status: 500 }, 'Yedek'],
  ])('shareErrorText: %s', (_, r, want) => expect(shareErrorText(r, 'Yedek')).toBe(want));

  it.each([
    [{ isActive: false }, false],
    [{ active: false }, false],
    [{}, true],
    [{ isActive: true, active: false }, true],
  ])('isBoxActive(%j) is %s', (box, want) => expect(isBoxActive(box)).toBe(want));

  it.each([
    ['id, code, tr', [{ id: 'a', tr: 'A' }], [{ key: 'a', label: 'A' }]],
    ['code and label', { reasons: [{ code: 'b', label: 'B' }] }, [{ key: 'b', label: 'B' }]],
    ['en only', [{ id: 'c', en: 'C' }], [{ key: 'c', label: 'C' }]],
    ['no key, no label', [{}], [{ key: 'other', label: 'other' }]],
    ['empty', [], BUILT_IN_REASONS],
    ['failed', null, BUILT_IN_REASONS],
  ])('abuse reasons: %s', (_, data, want) => expect(abuseReasons(data)).toEqual(want));
  it('has the five built-in reasons', () =>
    expect(BUILT_IN_REASONS.map((r) => r.key)).toEqual(['illegal', 'copyright', 'spam', 'privacy', 'other']));

  it.each([
    ['https://x/d/abc?x', 'abc'],
    ['https://x/d/abc#y', 'abc'],
    ['https://x/d/a/b', 'a'],
    ['https://x/share/abc', ''],
  ])('"Aç" takes the id of %s', (link, id) => expect(fileIdOfLink(link)).toBe(id));

  it('a history page skips an id already listed', () =>
    expect(mergePage([{ id: 1 }, { id: 2 }], [{ id: 2 }, { id: 3 }, { id: 3 }]).map((e) => e.id)).toEqual([1, 2, 3]));

  it('a box body leaves blanks and zeros out', () => {
    expect(boxBody({ name: ' Kutu ', message: '  ', maxFiles: 0, maxSizeMb: '', expiresAt: null, password: '' })).toEqual({ name: 'Kutu' });
    const at = new Date(Date.UTC(2027, 0, 2, 3, 4));
    expect(boxBody({ name: 'K', message: 'm', maxFiles: 3, maxSizeMb: 10, expiresAt: at, password: 'p' })).toEqual({
      name: 'K', message: 'm', maxFiles: 3, maxSizeMb: 10, expiresAt: '2027-01-02T03:04:00.000Z', password: 'p',
    });
  });
});

describe('sharing addresses', () => {
  const bad = '../../auth/me';
  const enc = encodeURIComponent(bad);
  it('encodes ids, codes and tokens', () => {
    expect(publicShareApi.fileDownloadUrl(bad)).toBe(`${API_BASE}/files/download/${enc}`);
    expect(publicShareApi.shareDownloadUrl(bad, 'a&b')).toBe(`${API_BASE.replace(/\/api$/, '')}/share/${enc}/download?token=a%26b`);
    expect(publicShareApi.shareDownloadUrl('c')).toBe(`${API_BASE.replace(/\/api$/, '')}/share/c/download`);
    expect(deleteLinkFor(bad, 't?')).toBe(`${API_BASE}/files/delete/${enc}?token=t%3F`);
  });

  it.each([
    ['friends', () => friendSharesApi.friends(), 'GET', '/friends'],
    ['already shared, file', () => friendSharesApi.alreadyShared('file', 5), 'GET', '/friend-shares/already-shared?itemType=file&fileId=5'],
    ['already shared, folder', () => friendSharesApi.alreadyShared('folder', 6), 'GET', '/friend-shares/already-shared?itemType=folder&folderId=6'],
    ['create a file share', () => friendSharesApi.create({ itemType: 'file', id: 5, friendIds: [2], canView: true, canDownload: false, canAdd: false, canDelete: false, syncMode: 'none' }),
      'POST', '/friend-shares', { itemType: 'file', fileId: 5, friendIds: [2], canView: true, canDownload: false, canAdd: false, canDelete: false }],
    ['create a folder share', () => friendSharesApi.create({ itemType: 'folder', id: 6, friendIds: [2, 3], canView: true, canDownload: true, canAdd: true, canDelete: false, syncMode: 'ro' }),
      'POST', '/friend-shares', { itemType: 'folder', folderId: 6, friendIds: [2, 3], canView: true, canDownload: true, canAdd: true, canDelete: false, syncMode: 'ro' }],
    ['access list', () => friendSharesApi.accessList('folder', bad), 'GET', `/friend-shares/access/folder/${enc}`],
    ['permissions', () => friendSharesApi.updatePermissions(9, { canView: true, canDownload: false, canAdd: true, canDelete: false, extra: 1 }),
      'PUT', '/friend-shares/9/permissions', { canView: true, canDownload: false, canAdd: true, canDelete: false }],
    ['revoke', () => friendSharesApi.revoke(bad), 'DELETE', `/friend-shares/${enc}`],
    ['shared with me', () => friendSharesApi.sharedWithMe(false), 'GET', '/friend-shares/shared-with-me?includeHidden=false'],
    ['shared with me, hidden too', () => friendSharesApi.sharedWithMe(true), 'GET', '/friend-shares/shared-with-me?includeHidden=true'],
    ['contents at the shared folder', () => friendSharesApi.shareContents(7), 'GET', '/friend-shares/7/contents'],
    ['contents of a sub-folder', () => friendSharesApi.shareContents(7, 12), 'GET', '/friend-shares/7/contents?subFolderId=12'],
    ['folders', () => friendSharesApi.shareFolders(7), 'GET', '/friend-shares/7/folders'],
    ['hide', () => friendSharesApi.hide(7), 'POST', '/friend-shares/7/hide'],
    ['unhide', () => friendSharesApi.unhide(7), 'POST', '/friend-shares/7/unhide'],
    ['folder at the share root', () => friendSharesApi.createFolderInShare(7, 'Yeni'), 'POST', '/friend-shares/7/folders', { folderName: 'Yeni', parentFolderId: null }],
    ['folder in a sub-folder', () => friendSharesApi.createFolderInShare(7, 'Yeni', 12), 'POST', '/friend-shares/7/folders', { folderName: 'Yeni', parentFolderId: 12 }],
    ['delete a file', () => friendSharesApi.deleteFileInShare(7, 31), 'DELETE', '/friend-shares/7/files/31'],
    ['delete a folder', () => friendSharesApi.deleteFolderInShare(7, 12), 'DELETE', '/friend-shares/7/folders/12'],
    ['box toggle', () => dropboxApi.toggle(bad), 'POST', `/dropbox/${enc}/toggle`, {}],
    ['share info', () => publicShareApi.shareInfo(bad), 'GET', `/share/${enc}/info`],
    ['report, absent values left out', () => abuseApi.report({ url: 'u', kind: 'file', fileRef: 'a', reason: 'spam', details: '', email: '' }),
      'POST', '/abuse/report', { url: 'u', kind: 'file', fileRef: 'a', reason: 'spam' }],
  ])('%s', async (_, call, method, path, body) => {
    const api = stubFetch({});
    await call();
    expect(api.requests[0].method).toBe(method);
    expect(api.requests[0].path).toBe(path);
    if (body) expect(api.requests[0].body).toEqual(body);
  });

  it('uploads one file into a share as the form part "file"', async () => {
    const api = stubFetch({ 'POST /friend-shares/7/upload': { status: 200, body: {} } });
    const file = new File(['x'], 'a.txt');
    await friendSharesApi.uploadToShare(7, file, 12);
    expect(api.requests[0].path).toBe('/friend-shares/7/upload?subFolderId=12');
    expect(api.requests[0].body.get('file').name).toBe('a.txt');
  });
});

describe('public-link upload store', () => {
  let progress;
  let finishUpload;
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers();
    progress = [];
  });
  function stub({ start = { status: 200, body: { uploadId: 'u1' } }, upload } = {}) {
    return stubFetch({
      'POST /files/upload/start': start,
      'GET /files/upload/progress/u1': () => ({ status: 200, body: { percent: progress.shift() } }),
      'POST /files/upload': upload || (() => new Promise((resolve) => (finishUpload = resolve))),
    });
  }
  const file = new File(['abc'], 'a.txt');
  const polls = (api) => api.requests.filter((r) => r.path.startsWith('/files/upload/progress')).length;

  it('shows 99 for a poll of 100, ignores a lower one, ends at 100 with the links', async () => {
    const api = stub();
    const s = useFileshareStore();
    progress = [100, 40];
    const done = s.uploadFile(file);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.percent).toBe(99);
    expect(s.phase).toBe('Yükleniyor… %99');
    await vi.advanceTimersByTimeAsync(600);
    expect(s.percent).toBe(99);
    s.uploadFile(new File(['x'], 'b.txt'));
    expect(api.requests.filter((r) => r.path === '/files/upload/start')).toHaveLength(1);
    finishUpload({ status: 200, body: { id: 'ab/c', deleteToken: 't 1' } });
    await done;
    expect(s.percent).toBe(100);
    expect(s.downloadLink).toBe(`${PUBLIC_WEB}/d/ab%2Fc`);
    expect(s.deleteLink).toBe(`${API_BASE}/files/delete/ab%2Fc?token=t%201`);
    const asked = polls(api);
    await vi.advanceTimersByTimeAsync(3000);
    expect(polls(api)).toBe(asked);
  });

  it.each([
    ['a failed upload', { upload: { status: 500, body: { error: 'Disk dolu' } } }, 'Disk dolu'],
    ['a failed start', { start: { status: 500, body: {} } }, 'HTTP 500'],
  ])('%s stops polling and shows the error', async (_, routes, error) => {
    const api = stub(routes);
    const s = useFileshareStore();
    await s.uploadFile(file);
    expect(s.error).toMatch(error);
    expect(s.uploading).toBe(false);
    const asked = polls(api);
    await vi.advanceTimersByTimeAsync(3000);
    expect(polls(api)).toBe(asked);
  });

  it('keeps the answer links when given', async () => {
    stub({ upload: { status: 200, body: { id: 'x', downloadUrl: 'https://d/x', deleteUrl: 'https://del/x' } } });
    const s = useFileshareStore();
    await s.uploadFile(file);
    expect([s.downloadLink, s.deleteLink]).toEqual(['https://d/x', 'https://del/x']);
  });
});
