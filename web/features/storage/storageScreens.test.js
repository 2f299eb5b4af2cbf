import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import PrimeVue from 'primevue/config';
import { stubFetch } from '../../testing/stubFetch.js';
import { answerLeftLast, heldRoutes, holdAnswers, ok } from '../../testing/heldRoutes.js';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { childFolders, folderFromQuery, menuFor, quotaFill, quotaText, sortItems, storageSize } from './listing.js';
import { hiddenIds, ownersOf, sharedMenu, shareOfQuery, uploadResultText } from './sharedRules.js';
import { countFolder, limitError, previewKind, shareBody } from './dialogs/rules.js';
import { sizeText } from '../../core/format.js';
import { API_BASE } from '../../core/config.js';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  uninstallFake();
  document.body.replaceChildren();
});

describe('file manager rules', () => {
  it.each([
    ['abc', null],
    ['', null],
    [undefined, null],
    ['12', 12],
  ])('folder query %j opens %s', (value, want) => expect(folderFromQuery(value)).toBe(want));

  it('sorts folders first, then files, in Turkish order', () => {
    const names = ['zeytin', 'İnce', 'ılık', 'Çanta', 'ağaç'];
    const items = [...names.map((name, i) => ({ type: 'file', id: i, name })), { type: 'folder', id: 9, name: 'zz' }, { type: 'folder', id: 8, name: 'Ağ' }];
    expect(sortItems(items).map((i) => i.name)).toEqual(['Ağ', 'zz', 'ağaç', 'Çanta', 'ılık', 'İnce', 'zeytin']);
  });

  it.each([
    [null, ['Çanta', 'Ilık', 'zeytin']],
    [1, ['ağaç']],
    [5, []],
  ])('sub-folders of %j, by name; a missing parent is the top', (parentId, names) => {
    const folders = [
      { id: 1, name: 'zeytin' }, { id: 2, name: 'Çanta', parentId: null }, { id: 3, name: 'ağaç', parentId: 1 }, { id: 4, name: 'Ilık' },
    ];
    expect(childFolders(folders, parentId).map((f) => f.name)).toEqual(names);
  });

  it.each([
    ['storage', storageSize, [[0, ''], [undefined, ''], [2048, '2 KB'], [1536 * 1024, '1.5 MB']]],
    ['item dialogs', (b) => sizeText(b, { decimals: 2, trimZeros: true }), [[0, '0 B'], [1234, '1.21 KB']]],
  ])('%s size text', (_, fn, rows) => {
    for (const [bytes, text] of rows) expect(fn(bytes)).toBe(text);
  });

  it.each([
    [{ usedBytes: 1024, totalBytes: 2 ** 50, usedPercentage: 140 }, '1 KB / Sınırsız', 100],
    [{ usedBytes: 0, totalBytes: 2 ** 50 - 1, usedPercentage: 5 }, ' / 1024 TB', 5],
  ])('quota %j', (q, text, fill) => {
    expect(quotaText(q)).toBe(text);
    expect(quotaFill(q)).toBe(fill);
  });

  it.each([
    [{ type: 'folder' }, ['open', 'downloadfolder', 'friendshare', 'access', 'rename', 'props', 'delete']],
    [{ type: 'file' }, ['preview', 'download', 'share', 'friendshare', 'access', 'rename', 'props', 'delete']],
    [null, ['props', 'newfolder', 'upload']],
  ])('menu of %j', (item, keys) => expect(menuFor(item).map((m) => m.key)).toEqual(keys));

  it.each([
    ['image/svg+xml', 'image'], ['IMAGE/PNG', 'image'], ['video/mp4', 'video'], ['audio/ogg', 'audio'],
    ['application/pdf', 'pdf'], ['text/html', 'html'], ['text/csv', 'text'], ['application/json', 'text'],
    ['application/zip', 'none'], ['', 'none'],
  ])('preview kind of %j is %s', (type, kind) => expect(previewKind(type)).toBe(kind));

  it('a link body leaves blanks and a zero limit out', () => {
    expect(shareBody({ password: '', expiry: null, limit: '' })).toEqual({});
    expect(shareBody({ password: '', expiry: null, limit: 0 })).toEqual({});
    const body = shareBody({ password: 'p', expiry: new Date(Date.UTC(2027, 5, 1, 12)), limit: '1' });
    expect(Object.keys(body)).toEqual(['password', 'expiresAt', 'maxDownloads']);
    expect(body).toEqual({ password: 'p', expiresAt: '2027-06-01T12:00:00.000Z', maxDownloads: 1 });
    expect([-3, '2.5', '-1', '', 0, '7'].map((limit) => Boolean(limitError(limit)))).toEqual([true, true, true, false, false, false]);
  });

  it('counts a tree depth first; an empty folder and a failing listing count nothing', async () => {
    const tree = {
      1: [{ type: 'folder', id: 2 }, { type: 'folder', id: 3 }, { type: 'file', size: 10 }],
      2: [],
      3: [{ type: 'file', fileSize: 5 }, { type: 'file' }, { type: 'folder', id: 4 }],
    };
    const list = async (id) => (tree[id] ? { ok: true, data: { items: tree[id] } } : { ok: false });
    expect(await countFolder(list, 1)).toEqual({ folders: 3, files: 3, bytes: 15 });
    expect(await countFolder(list, 2)).toEqual({ folders: 0, files: 0, bytes: 0 });
  });
});

describe('shared with me rules', () => {
  const shares = [
    { id: 1, ownerId: 10, ownerUsername: 'zeki', itemType: 'file', itemName: 'b' },
    { id: 2, ownerId: 11, ownerUsername: 'Çağla', itemType: 'folder', itemName: 'a' },
    { id: 3, ownerId: 12, ownerUsername: 'ayse', itemType: 'file', itemName: 'c' },
    { id: 4, ownerId: 13, ownerUsername: 'İsmail', itemType: 'file', itemName: 'd' },
    { id: 5, ownerId: 12, ownerUsername: 'ayse', itemType: 'folder', itemName: 'e' },
  ];
  it('orders owners by name in Turkish', () =>
    expect(ownersOf(shares).map((o) => o.ownerUsername)).toEqual(['ayse', 'Çağla', 'İsmail', 'zeki']));

  it('hides what the visible list leaves out, nothing when it failed', () => {
    expect([...hiddenIds(shares, shares.filter((s) => s.id !== 4))]).toEqual([4]);
    expect(hiddenIds(shares, null).size).toBe(0);
  });

  const file = { itemType: 'file', canDownload: true, fileId: 'f1' };
  it.each([
    ['owner', 'owner', {}, {}, ['owner']],
    ['folder share', 'share', { itemType: 'folder' }, {}, ['open', 'hide']],
    ['downloadable file share', 'share', file, {}, ['preview', 'download', 'hide']],
    ['hidden file share without download', 'share', { ...file, canDownload: false }, { hidden: true }, ['preview', 'unhide']],
    ['file item, share allows download and delete', 'item', { type: 'file', fileId: 'x' }, { share: { canDownload: true, canDelete: true } }, ['preview', 'download', 'delete']],
    ['folder item, read only', 'item', { type: 'folder' }, { share: {} }, ['open']],
    ['empty area with canAdd', 'empty', null, { mode: 'browse', share: { canAdd: true } }, ['newfolder', 'upload']],
    ['empty area without canAdd', 'empty', null, { mode: 'browse', share: {} }, []],
    ['empty area outside a share', 'empty', null, { mode: 'people' }, []],
  ])('menu: %s', (_, kind, target, ctx, keys) => expect(sharedMenu(kind, target, ctx).map((m) => m.key)).toEqual(keys));

  it.each([
    ['4', 4], ['99', null], ['abc', null], ['', null], [undefined, null],
  ])('?share=%j opens %s', (value, id) => expect(shareOfQuery(shares, value)?.id ?? null).toBe(id));

  it.each([
    [[], 'Yüklendi'], [['a.txt'], 'a.txt yüklenemedi'], [['a', 'b'], '2 dosya yüklenemedi'],
  ])('upload result %j', (failed, text) => expect(uploadResultText(failed)).toBe(text));
});

describe('upload queue', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers();
  });

  it('uploads one file at a time in order, joins late files, survives failures, clears 4 s after', async () => {
    const { useStorageUploadsStore } = await import('./store.js');
    const { useJobsStore } = await import('../../core/jobs.js');
    let inFlight = 0;
    let most = 0;
    const order = [];
    stubFetch({
      'POST /storage/upload': async (req) => {
        inFlight++;
        most = Math.max(most, inFlight);
        const name = req.body.get('file').name;
        order.push(name);
        await new Promise((r) => setTimeout(r, 100));
        inFlight--;
        return name === 'c' ? { status: 500, body: { error: 'Dolu' } } : { status: 200, body: {} };
      },
    });
    const events = [];
    const onEvent = (e) => events.push(e.detail);
    window.addEventListener('storage:uploaded', onEvent);
    const q = useStorageUploadsStore();
    const jobs = useJobsStore();
    q.enqueue(['a', 'b', 'c', 'd', 'e'].map((n) => new File([n], n)), 7);
    expect(q.items).toHaveLength(5);
    expect(jobs.jobs.map((j) => j.path)).toEqual(Array(5).fill('/storage/files?folder=7'));
    await vi.advanceTimersByTimeAsync(150);
    q.enqueue([new File(['f'], 'f')], null);
    await vi.advanceTimersByTimeAsync(1000);
    window.removeEventListener('storage:uploaded', onEvent);
    expect(most).toBe(1);
    expect(order).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    expect(events.map((e) => [e.name, e.ok])).toEqual([['a', true], ['b', true], ['c', false], ['d', true], ['e', true], ['f', true]]);
    expect(events[5].folderId).toBe(null);
    expect(q.items.find((i) => i.name === 'c')).toMatchObject({ status: 'error', error: 'Dolu' });
    await vi.advanceTimersByTimeAsync(3300);
    expect(q.items).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(200);
    expect(q.items).toHaveLength(0);
  });
});

const item = (type, id, name, extra = {}) => ({ type, id, name, createdAt: '2026-01-01T10:00:00Z', ...extra });

// The context menu and dialogs as a user works them.
const menuEntry = (label) => [...document.querySelectorAll('.ctx__item')].find((e) => e.textContent.trim() === label);
async function rightClick(wrapper, selector) {
  document.body.click();
  await flushPromises();
  await wrapper.find(selector).trigger('contextmenu');
  await flushPromises();
}
async function choose(label) {
  menuEntry(label).click();
  await flushPromises();
}
async function confirm(label) {
  [...document.querySelectorAll('.dlg button')].find((b) => b.textContent.trim() === label).click();
  await flushPromises();
}
// Types `text` into the open input dialog and presses Enter.
async function enter(text) {
  const input = document.querySelector('.dlg input');
  input.value = text;
  input.dispatchEvent(new Event('input'));
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  await flushPromises();
}
// An action started from the menu of `target` whose one request is held:
// while it runs its entry (and its bar button) shows busy and starts nothing
// more; once answered they can be used again.
async function busyUntilAnswered(wrapper, waiting, target, label, barButton) {
  expect(waiting).toHaveLength(1);
  await rightClick(wrapper, target);
  const entry = menuEntry(label);
  expect([entry.disabled, entry.getAttribute('aria-busy'), Boolean(entry.querySelector('.pi-spinner'))]).toEqual([true, 'true', true]);
  if (barButton) expect(wrapper.find(barButton).element.disabled).toBe(true);
  entry.click();
  if (barButton) await wrapper.find(barButton).trigger('click');
  await flushPromises();
  expect(waiting).toHaveLength(1);
  waiting.splice(0).forEach((release) => release());
  await flushPromises();
  await rightClick(wrapper, target);
  expect(menuEntry(label).disabled).toBe(false);
  if (barButton) expect(wrapper.find(barButton).element.disabled).toBe(false);
}

describe('file manager screen', () => {
  function routes(extra = {}) {
    return {
      'GET /storage/items': (req) => {
        const folder = new URL(`http://x${req.path}`).searchParams.get('folderId');
        if (folder === '12') return { status: 200, body: { items: [item('file', 5, 'rapor.pdf', { fileId: 'f5', contentType: 'application/pdf', size: 10 })], breadcrumb: [{ id: 12, name: 'İş' }] } };
        return { status: 200, body: { items: [item('folder', 12, 'İş'), item('file', 6, 'not.txt', { fileId: 'f6', size: 2048 })], breadcrumb: [] } };
      },
      'GET /storage/folders/all': { status: 200, body: [{ id: 12, name: 'İş', parentId: null }] },
      'GET /storage/quota': { status: 200, body: { usedBytes: 2048, totalBytes: 2 ** 50, usedPercentage: 1 } },
      'GET /storage/download/f5': { status: 200, body: '%PDF', headers: { 'content-type': 'application/pdf' } },
      ...extra,
    };
  }
  const open = (path) => mountScreen(() => import('./StorageView.vue'), { path, route: '/storage/files', user: { id: 1, username: 'demo' }, attachTo: document.body });

  it.each([
    ['/storage/files?folder=12&file=f5', true],
    ['/storage/files?folder=12&file=f9', false],
    ['/storage/files?folder=abc', false],
  ])('%s', async (path, previews) => {
    const api = stubFetch(routes());
    globalThis.URL.createObjectURL = vi.fn(() => 'blob:1');
    globalThis.URL.revokeObjectURL = vi.fn();
    const { wrapper } = await open(path);
    await flushPromises();
    const folder = path.includes('folder=12') ? '?folderId=12' : '';
    expect(api.requests.some((r) => r.path === `/storage/items${folder}`)).toBe(true);
    expect(Boolean(document.querySelector('.pv .pdf'))).toBe(previews);
    wrapper.unmount();
  });

  it('deleting the folder on screen from the tree shows its parent', async () => {
    const api = stubFetch(routes({ 'DELETE /storage/folders/12': { status: 200, body: {} } }));
    const { wrapper } = await open('/storage/files?folder=12');
    await flushPromises();
    expect(wrapper.find('[data-item="rapor.pdf"]').exists()).toBe(true);
    document.querySelector('[data-folder="12"]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }));
    await flushPromises();
    [...document.querySelectorAll('.ctx__item')].find((e) => e.textContent.includes('Sil')).click();
    await flushPromises();
    [...document.querySelectorAll('.dlg button')].find((b) => b.textContent.trim() === 'Sil').click();
    await flushPromises();
    expect(api.requests.some((r) => r.method === 'DELETE' && r.path === '/storage/folders/12')).toBe(true);
    expect([wrapper.find('[data-item="rapor.pdf"]').exists(), wrapper.find('[data-item="not.txt"]').exists()]).toEqual([false, true]);
    expect(wrapper.find('[data-crumbs]').text()).not.toContain('İş');
    wrapper.unmount();
  });

  it.each([
    ['İndir', 'GET /storage/download/f6', { status: 500, body: { error: 'x' } }, async () => choose('İndir'), null],
    ['Sil', 'DELETE /storage/files/f6', { status: 200, body: {} }, async () => (await choose('Sil'), confirm('Sil')), null],
    ['Yeniden Adlandır', 'PUT /storage/files/f6/rename', { status: 200, body: {} }, async () => (await choose('Yeniden Adlandır'), enter('yeni.txt')), '[data-newfolder]'],
  ])('%s while it runs shows busy and starts nothing more', async (label, route, answer, start, barButton) => {
    const { waiting, held } = holdAnswers({ [route]: answer });
    stubFetch(routes(held));
    const { wrapper } = await open('/storage/files');
    await rightClick(wrapper, '[data-item="not.txt"]');
    await start();
    await busyUntilAnswered(wrapper, waiting, '[data-item="not.txt"]', label, barButton);
    wrapper.unmount();
  });

  it('a restore from the trash while it runs shows its button busy and is not sent again', async () => {
    const { waiting, held } = holdAnswers({ 'POST /storage/trash/restore': { status: 200, body: {} } });
    const api = stubFetch(routes({ 'GET /storage/trash': { status: 200, body: { items: [item('file', 8, 'eski.txt', { fileId: 'f8' })] } }, ...held }));
    const { wrapper } = await open('/storage/files');
    await wrapper.find('[data-trash]').trigger('click');
    await flushPromises();
    const restore = () => wrapper.find('[data-trash-item="eski.txt"] [data-restore]');
    await restore().trigger('click');
    expect([restore().element.disabled, restore().find('.pi-spinner').exists()]).toEqual([true, true]);
    restore().element.click();
    await flushPromises();
    expect(api.requests.filter((r) => r.path === '/storage/trash/restore')).toHaveLength(1);
    waiting.splice(0).forEach((release) => release());
    await flushPromises();
    expect(wrapper.text()).toContain('Geri yüklendi');
    wrapper.unmount();
  });

  it('renames a file by its fileId and ignores a blank name', async () => {
    const api = stubFetch(routes({ 'PUT /storage/files/f6/rename': { status: 200, body: {} } }));
    const { wrapper } = await open('/storage/files');
    await wrapper.find('[data-item="not.txt"]').trigger('contextmenu');
    const rename = [...document.querySelectorAll('.ctx__item')].find((e) => e.textContent.includes('Yeniden Adlandır'));
    rename.click();
    await flushPromises();
    await enter('   ');
    expect(api.requests.filter((r) => r.method === 'PUT')).toHaveLength(0);
    await enter('yeni.txt');
    expect(api.requests.find((r) => r.method === 'PUT')).toMatchObject({ path: '/storage/files/f6/rename', body: { newName: 'yeni.txt' } });
    expect(wrapper.text()).toContain('Yeniden adlandırıldı');
    wrapper.unmount();
  });

  it.each([
    ['made', { status: 200, body: { id: 13 } }, 'Klasör oluşturuldu', false],
    ['refused', { status: 409, body: { error: 'Bu adda klasör var' } }, 'Bu adda klasör var', true],
  ])('a new folder %s shows on the flash line, an error as one', async (_, answer, text, failed) => {
    stubFetch(routes({ 'POST /storage/folders': answer }));
    const { wrapper } = await open('/storage/files');
    await wrapper.find('[data-newfolder]').trigger('click');
    await flushPromises();
    await enter('Yeni');
    const line = wrapper.find('[data-flash]');
    expect([line.text(), line.classes('err')]).toEqual([text, failed]);
    wrapper.unmount();
  });
});

describe('item dialogs', () => {
  function mountDialog(component, props) {
    return mount(component, { props, attachTo: document.body, global: { plugins: [createPinia(), [PrimeVue, { theme: 'none' }]] } });
  }

  it('previews SVG and pictures as images from their bytes, HTML sandboxed, and revokes on reopen', async () => {
    const { default: PreviewModal } = await import('./dialogs/PreviewModal.vue');
    const api = stubFetch({
      'GET /storage/download/s1': { status: 200, body: '<svg/>', headers: { 'content-type': 'text/plain' } },
      'GET /storage/download/p1': { status: 200, body: 'png', headers: { 'content-type': 'text/html' } },
      'GET /storage/view/h1': { status: 200, body: '<b>x</b>', headers: { 'content-type': 'text/html' } },
    });
    let n = 0;
    URL.createObjectURL = vi.fn(() => `blob:${++n}`);
    URL.revokeObjectURL = vi.fn();
    const w = mountDialog(PreviewModal, { modelValue: true, fileId: 's1', fileName: 'a.svg', contentType: 'image/svg+xml' });
    await flushPromises();
    expect(document.querySelector('img.pv__img').getAttribute('src')).toBe('blob:1');
    expect(URL.createObjectURL.mock.calls[0][0].type).toBe('image/svg+xml');
    expect(document.querySelector('object, embed')).toBe(null);
    // A raster picture too comes from its bytes, fetched with the token in a header.
    await w.setProps({ fileId: 'p1', fileName: 'a.png', contentType: 'image/png' });
    await flushPromises();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:1');
    expect(document.querySelector('img.pv__img').getAttribute('src')).toBe('blob:2');
    expect(URL.createObjectURL.mock.calls[1][0].type).toBe('image/png');
    expect(api.requests.map((r) => r.path)).toContain('/storage/download/p1');
    expect(api.requests.filter((r) => r.path.includes('token='))).toEqual([]);
    await w.setProps({ fileId: 'h1', fileName: 'a.html', contentType: 'text/html' });
    await flushPromises();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:2');
    const frame = document.querySelector('iframe.pv__frame');
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.getAttribute('srcdoc')).toBe('<b>x</b>');
    w.unmount();
  });

  it('plays video and audio from bytes fetched with the token in a header; only a file over the limit streams from the preview address', async () => {
    const { default: PreviewModal } = await import('./dialogs/PreviewModal.vue');
    const { MEDIA_BLOB_LIMIT } = await import('./storageApi.js');
    localStorage.setItem('authToken', 'gizli');
    const api = stubFetch({
      'GET /storage/download/v1': { status: 200, body: 'mp4', headers: { 'content-type': 'text/html' } },
      'GET /storage/download/a1': { status: 200, body: 'ogg' },
      'GET /storage/download/big': { status: 200, body: 'x', headers: { 'content-length': String(MEDIA_BLOB_LIMIT + 1) } },
    });
    let n = 0;
    URL.createObjectURL = vi.fn(() => `blob:${++n}`);
    URL.revokeObjectURL = vi.fn();
    const shown = () => document.querySelector('.pv video, .pv audio')?.getAttribute('src');
    const w = mountDialog(PreviewModal, { modelValue: true, fileId: 'v1', fileName: 'a.mp4', contentType: 'video/mp4' });
    await flushPromises();
    expect(shown()).toBe('blob:1');
    expect(document.querySelector('.pv video')).not.toBe(null);
    // The bytes are typed by the listing's kind, never by the download's answer.
    expect(URL.createObjectURL.mock.calls[0][0].type).toBe('application/octet-stream');
    await w.setProps({ fileId: 'a1', fileName: 'a.ogg', contentType: 'audio/ogg' });
    await flushPromises();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:1');
    expect([shown(), Boolean(document.querySelector('.pv audio'))]).toEqual(['blob:2', true]);
    expect(api.requests.map((r) => [r.path, r.headers.Authorization])).toEqual([
      ['/storage/download/v1', 'Bearer gizli'],
      ['/storage/download/a1', 'Bearer gizli'],
    ]);
    expect(api.requests.filter((r) => r.path.includes('token='))).toEqual([]);
    await w.setProps({ fileId: 'big', fileName: 'film.mp4', contentType: 'video/mp4' });
    await flushPromises();
    expect(shown()).toBe(`${API_BASE}/storage/preview/big?token=gizli`);
    expect(URL.createObjectURL).toHaveBeenCalledTimes(2);
    w.unmount();
  });

  it('shares with chosen friends only, by the item id, with folder options', async () => {
    const { default: Modal } = await import('./dialogs/ShareWithFriendsModal.vue');
    const api = stubFetch({
      'GET /friends': { status: 200, body: { friends: [{ friendId: 2, username: 'ayse' }, { friendId: 3, username: 'yeni' }] } },
      'GET /friend-shares/already-shared': { status: 200, body: { sharedFriendIds: [3] } },
      'POST /friend-shares': { status: 200, body: { success: true } },
    });
    const w = mountDialog(Modal, { modelValue: true, item: { type: 'folder', id: 12, name: 'İş' } });
    await flushPromises();
    expect(document.querySelector('[data-friend="3"]')).toBe(null);
    expect(document.querySelector('[data-perm="canAdd"]')).not.toBe(null);
    document.querySelector('[data-share-send]').click();
    await flushPromises();
    expect(document.body.textContent).toContain('En az bir arkadaş seç');
    expect(api.requests.filter((r) => r.method === 'POST')).toHaveLength(0);
    document.querySelector('[data-friend="2"]').click();
    document.querySelector('[data-share-send]').click();
    await flushPromises();
    expect(api.requests.find((r) => r.method === 'POST').body).toEqual({
      itemType: 'folder', folderId: 12, friendIds: [2], canView: true, canDownload: true, canAdd: false, canDelete: false,
    });
    expect(w.emitted('shared')).toHaveLength(1);
    w.unmount();
  });

  it('a file share offers no folder options', async () => {
    const { default: Modal } = await import('./dialogs/ShareWithFriendsModal.vue');
    stubFetch({ 'GET /friends': { status: 200, body: { friends: [] } } });
    const w = mountDialog(Modal, { modelValue: true, item: { type: 'file', id: 5, name: 'a' } });
    await flushPromises();
    expect(document.querySelector('[data-perm="canAdd"]')).toBe(null);
    expect(document.querySelector('[data-sync]')).toBe(null);
    w.unmount();
  });

  let friendCalls = 0;

  it.each([
    ['preview', './dialogs/PreviewModal.vue',
      { 'GET /storage/view/t1': ok('eski metin'), 'GET /storage/view/t2': ok('yeni metin') },
      { fileId: 't1', fileName: 'a.txt', contentType: 'text/plain' }, { fileId: 't2', fileName: 'b.txt', contentType: 'text/plain' }, 'yeni metin'],
    ['access list', './dialogs/AccessListModal.vue',
      { 'GET /friend-shares/access/file/5': ok({ accessList: [{ shareId: 1, username: 'eski' }] }),
        'GET /friend-shares/access/file/6': ok({ accessList: [{ shareId: 2, username: 'yeni' }] }) },
      { item: { type: 'file', id: 5, name: 'a' } }, { item: { type: 'file', id: 6, name: 'b' } }, 'yeni'],
    ['share with friends', './dialogs/ShareWithFriendsModal.vue',
      { 'GET /friends': () => ok({ friends: [{ friendId: ++friendCalls, username: friendCalls === 1 ? 'eski' : 'yeni' }] }),
        'GET /friend-shares/already-shared': ok({ sharedFriendIds: [] }) },
      { item: { type: 'file', id: 5, name: 'a' } }, { item: { type: 'file', id: 6, name: 'b' } }, 'yeni'],
    ['properties', './dialogs/PropertiesDialog.vue',
      { 'GET /storage/items': (req) => ok({ items: req.path.endsWith('=12') ? [{ type: 'file', id: 1, name: 'eski', size: 1 }] : [] }) },
      { item: { type: 'folder', id: 12, name: 'eski' } }, { item: { type: 'folder', id: 13, name: 'yeni' } }, '0 klasör, 0 dosya'],
  ])('%s: an answer for the item left behind never replaces the one now open', async (_, file, routes, first, second, want) => {
    friendCalls = 0;
    const { default: Dialog } = await import(file);
    const waiting = heldRoutes(routes);
    const w = mountDialog(Dialog, { modelValue: true, ...first });
    const shown = await answerLeftLast(waiting, async () => {
      await w.setProps({ modelValue: false });
      await w.setProps({ modelValue: true, ...second });
    });
    expect(shown).toContain(want);
    expect(document.body.textContent).toBe(shown);
    expect(shown).not.toContain('eski');
    w.unmount();
  });

  it('puts a box back when the permission change fails', async () => {
    const { default: Modal } = await import('./dialogs/AccessListModal.vue');
    stubFetch({
      'GET /friend-shares/access/file/5': { status: 200, body: { accessList: [{ shareId: 9, username: 'ayse', canView: true, canDownload: false }] } },
      'PUT /friend-shares/9/permissions': { status: 500, body: { error: 'x' } },
    });
    const w = mountDialog(Modal, { modelValue: true, item: { type: 'file', id: 5, name: 'a' } });
    await flushPromises();
    const box = document.querySelector('[data-perm="canDownload"]');
    box.click();
    await flushPromises();
    expect(document.body.textContent).toContain('Güncellenemedi');
    expect(document.querySelector('[data-perm="canDownload"]').checked).toBe(false);
    w.unmount();
  });

  // Two boxes of one person changed while the first save runs: the saves go
  // one after another, and whichever fails, the boxes end as the platform
  // last accepted them.
  it.each([
    ['the first save fails', [500, 200], { canView: true, canDownload: false }],
    ['the second save fails', [200, 500], { canView: true, canDownload: true }],
    ['both succeed', [200, 200], { canView: false, canDownload: true }],
  ])('two quick box changes: %s', async (_, statuses, want) => {
    const { default: Modal } = await import('./dialogs/AccessListModal.vue');
    const server = { canView: true, canDownload: false, canAdd: false, canDelete: false };
    let calls = 0;
    const waiting = heldRoutes(
      { 'PUT /friend-shares/9/permissions': (req) => {
        const status = statuses[calls++];
        if (status === 200) Object.assign(server, req.body);
        return { status, body: {} };
      } },
      { 'GET /friend-shares/access/file/5': ok({ accessList: [{ shareId: 9, username: 'ayse', ...server }] }) },
    );
    const w = mountDialog(Modal, { modelValue: true, item: { type: 'file', id: 5, name: 'a' } });
    await flushPromises();
    const box = (flag) => document.querySelector(`[data-perm="${flag}"]`);
    box('canDownload').click();
    box('canView').click();
    await flushPromises();
    expect(waiting).toHaveLength(1);
    waiting.shift()();
    await flushPromises();
    while (waiting.length) {
      waiting.shift()();
      await flushPromises();
    }
    const shown = { canView: box('canView').checked, canDownload: box('canDownload').checked };
    expect(shown).toEqual({ canView: server.canView, canDownload: server.canDownload });
    expect(shown).toEqual(want);
    w.unmount();
  });

  it('a revoke that runs shows its button busy and is not sent again', async () => {
    const { default: Modal } = await import('./dialogs/AccessListModal.vue');
    const waiting = heldRoutes(
      { 'DELETE /friend-shares/9': ok({}) },
      { 'GET /friend-shares/access/file/5': ok({ accessList: [{ shareId: 9, username: 'ayse', canView: true }] }) },
    );
    const w = mountDialog(Modal, { modelValue: true, item: { type: 'file', id: 5, name: 'a' } });
    await flushPromises();
    const revoke = () => document.querySelector('[data-revoke]');
    revoke().click();
    await flushPromises();
    expect([revoke().disabled, Boolean(revoke().querySelector('.pi-spinner'))]).toEqual([true, true]);
    revoke().click();
    await flushPromises();
    expect(waiting).toHaveLength(1);
    waiting[0]();
    await flushPromises();
    expect(revoke()).toBe(null);
    expect(document.body.textContent).toContain('Erişim kaldırıldı');
    w.unmount();
  });
});

describe('shared with me', () => {
  const sharedScreen = async () =>
    (await mountScreen(() => import('./SharedWithMeView.vue'), { path: '/storage/shared', user: { id: 1, username: 'demo' }, attachTo: document.body })).wrapper;
  const tiles = (wrapper) => wrapper.findAll('[data-tile]').map((t) => t.attributes('data-tile'));

  it('the contents of a share left behind never replace those of the share now open', async () => {
    const share = (id, itemName) => ({ id, ownerId: 2, ownerUsername: 'ayse', itemType: 'folder', itemName });
    const shares = ok({ shares: [share(1, 'İş'), share(3, 'Ev')] });
    const contents = (name) => ok({ items: [{ type: 'file', id: name.length, fileId: name, name, size: 1 }] });
    const waiting = heldRoutes(
      { 'GET /friend-shares/1/contents': contents('eski.txt'), 'GET /friend-shares/3/contents': contents('yeni.txt') },
      { 'GET /friend-shares/shared-with-me': shares },
    );
    const wrapper = await sharedScreen();
    await flushPromises();
    const tile = (name) => wrapper.find(`[data-tile="${name}"]`);
    await tile('ayse').trigger('click');
    await tile('İş').trigger('click');
    await answerLeftLast(waiting, async () => {
      await wrapper.find('[data-tree-owner="ayse"]').trigger('click');
      await tile('Ev').trigger('click');
    });
    expect(tiles(wrapper)).toEqual(['yeni.txt']);
    expect(wrapper.find('[data-crumbs]').text()).toContain('Ev');
    wrapper.unmount();
  });

  it('a share the address names after the list was read (shared since) is looked for in a new list and opened', async () => {
    const file = (id, itemName) => ({ id, ownerId: 2, ownerUsername: 'ayse', itemType: 'file', itemName, fileId: `f${id}`, contentType: 'application/zip' });
    const listed = [file(1, 'eski.zip')];
    stubFetch({ 'GET /friend-shares/shared-with-me': () => ok({ shares: listed }) });
    const { wrapper, router } = await mountScreen(() => import('./SharedWithMeView.vue'), { path: '/storage/shared', user: { id: 1, username: 'demo' }, attachTo: document.body });
    await flushPromises();
    listed.push(file(2, 'yeni.zip'));
    await router.push('/storage/shared?share=2');
    await flushPromises();
    expect(document.querySelector('.pv .pv__name')?.textContent).toBe('yeni.zip');
    wrapper.unmount();
  });

  it("the shares of the account signed out never replace the next account's", async () => {
    let asked = 0;
    const owner = () => (++asked <= 2 ? 'eski' : 'yeni');
    const waiting = heldRoutes({
      'GET /friend-shares/shared-with-me': () => ok({ shares: [{ id: 1, ownerId: 2, ownerUsername: owner(), itemType: 'folder', itemName: 'İş' }] }),
    });
    const wrapper = await sharedScreen();
    const { useAuthStore } = await import('../../auth/store.js');
    await answerLeftLast(waiting, () => (useAuthStore().token = 'next-token'));
    expect(tiles(wrapper)).toEqual(['yeni']);
    wrapper.unmount();
  });

  // An action asked for again while it runs shows busy and starts nothing more.
  describe('an action that runs', () => {
    const SHARES = ok({ shares: [
      { id: 1, ownerId: 2, ownerUsername: 'ayse', itemType: 'folder', itemName: 'İş', canDownload: true, canAdd: true, canDelete: true },
      { id: 3, ownerId: 2, ownerUsername: 'ayse', itemType: 'file', itemName: 'rapor.pdf', fileId: 'f3', fileSize: 1, canDownload: true },
    ] });
    const CONTENTS = ok({ items: [{ type: 'file', id: 7, fileId: 'f7', name: 'not.txt', size: 1 }] });
    const pick = async (wrapper) => {
      const picker = wrapper.find('[data-picker]').element;
      Object.defineProperty(picker, 'files', { value: [new File(['x'], 'a.txt')], configurable: true });
      picker.dispatchEvent(new Event('change'));
      await flushPromises();
    };

    it.each([
      ['İndir on a share', 'GET /storage/download/f3', { status: 500, body: { error: 'x' } }, false, '[data-tile="rapor.pdf"]', 'İndir',
        async () => choose('İndir'), null],
      ['Gizle on a share', 'POST /friend-shares/3/hide', ok({}), false, '[data-tile="rapor.pdf"]', 'Gizle',
        async () => choose('Gizle'), null],
      ['Sil in a share', 'DELETE /friend-shares/1/files/7', ok({}), true, '[data-tile="not.txt"]', 'Sil',
        async () => (await choose('Sil'), confirm('Sil')), null],
      ['Yeni Klasör in a share', 'POST /friend-shares/1/folders', ok({ id: 9 }), true, '[data-content]', 'Yeni Klasör',
        async () => (await choose('Yeni Klasör'), enter('Yeni')), '[data-newfolder]'],
      ['Dosya Yükle in a share', 'POST /friend-shares/1/upload', ok({}), true, '[data-content]', 'Dosya Yükle',
        async (wrapper) => pick(wrapper), '[data-upload]'],
    ])('%s', async (_, route, answer, inside, target, label, start, barButton) => {
      const waiting = heldRoutes({ [route]: answer }, { 'GET /friend-shares/shared-with-me': SHARES, 'GET /friend-shares/1/contents': CONTENTS });
      const wrapper = await sharedScreen();
      await flushPromises();
      await wrapper.find('[data-tile="ayse"]').trigger('click');
      if (inside) await wrapper.find('[data-tile="İş"]').trigger('click');
      await flushPromises();
      await rightClick(wrapper, target);
      await start(wrapper);
      await busyUntilAnswered(wrapper, waiting, target, label, barButton);
      wrapper.unmount();
    });
  });
});
