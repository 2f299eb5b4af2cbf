import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';

const ME = { id: 7, username: 'ayse' };
const script = (id, more = {}) => ({ id, title: `S${id}`, fileName: `s${id}.txt`, fileSize: 4, userId: 7, category: 'other', ...more });
const page = (scripts) => ({ body: { scripts, total: scripts.length, totalPages: 1 } });

function platform(routes = {}) {
  return stubFetch({
    'GET /community/categories': { body: [] },
    'GET /community': page([script(1), script(2, { userId: 9 })]),
    'GET /community/1': { body: { comments: [] } },
    'GET /community/1/download': { body: 'eski', headers: { 'content-type': 'text/plain' } },
    'PUT /community/1': { body: {} },
    'POST /community': { body: {} },
    ...routes,
  });
}

const open = (user) => mountScreen(() => import('./CommunityScriptsView.vue'), { path: '/community/feed', user });
const button = (w, label) => w.findAll('button').find((b) => b.text() === label || b.attributes('aria-label') === label);
const ofMethod = (api, method, prefix) => api.requests.filter((r) => r.method === method && r.path.startsWith(prefix));

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe('CommunityScriptsView', () => {
  it('signed out: comment, like and upload send nothing and say why', async () => {
    const api = platform({ 'GET /community/1': { body: { comments: [{ id: 5, comment: 'x', likeCount: 0 }] } } });
    const { wrapper } = await open(null);
    button(wrapper, 'Script Yükle').trigger('click');
    await flushPromises();
    expect(wrapper.text()).toContain('Yüklemek için giriş yap');
    await wrapper.find('.card').trigger('click');
    await flushPromises();
    await wrapper.find('.detail input').setValue('merhaba');
    await wrapper.find('.detail input').trigger('keydown', { key: 'Enter' });
    expect(wrapper.text()).toContain('Yorum için giriş yap');
    await wrapper.find('.detail .like').trigger('click');
    expect(wrapper.text()).toContain('Beğenmek için giriş yap');
    expect(api.requests.filter((r) => r.method !== 'GET')).toEqual([]);
  });

  it('a refused like says why and leaves the heart as it was', async () => {
    platform({
      'GET /community/1': { body: { comments: [{ id: 5, comment: 'x', likeCount: 2 }] } },
      'POST /community/comments/5/like': { status: 429, body: { error: 'Çok hızlı beğeniyorsun' } },
    });
    const { wrapper } = await open(ME);
    await wrapper.find('.card').trigger('click');
    await flushPromises();
    await wrapper.find('.detail .like').trigger('click');
    await flushPromises();
    expect([wrapper.text().includes('Çok hızlı beğeniyorsun'), wrapper.find('.detail .like').text()]).toEqual([true, '2']);
  });

  it('checks a form in order and sends no file part for an edit without one', async () => {
    const api = platform();
    const { wrapper } = await open(ME);
    button(wrapper, 'Script Yükle').trigger('click');
    await flushPromises();
    const save = () => button(wrapper, 'Yükle').trigger('click');
    await save();
    expect(wrapper.text()).toContain('Başlık gerekli');
    await wrapper.find('.form input').setValue('Yeni');
    await save();
    expect(wrapper.text()).toContain('Dosya seç');
    const big = new File([new Uint8Array(50 * 1024 * 1024 + 1)], 'big.sh');
    const input = wrapper.find('.form input[type=file]');
    Object.defineProperty(input.element, 'files', { value: [big] });
    await input.trigger('change');
    await save();
    expect(wrapper.text()).toContain("Dosya 50MB'dan büyük olamaz");
    expect(ofMethod(api, 'POST', '/community')).toEqual([]);

    button(wrapper, 'İptal').trigger('click');
    await flushPromises();
    await wrapper.findAll('.card')[0].find('button[aria-label="Düzenle"]').trigger('click');
    await button(wrapper, 'Kaydet').trigger('click');
    await flushPromises();
    const put = ofMethod(api, 'PUT', '/community/1')[0];
    expect([...put.body.keys()]).toEqual(['title', 'description', 'category']);
    expect(wrapper.text()).toContain('Güncellendi');
  });

  it('copies from the cache until an edit brings a new file', async () => {
    const api = platform();
    const { wrapper } = await open(ME);
    const copy = () => wrapper.findAll('.card')[0].findAll('button').find((b) => b.text() === 'Kopyala').trigger('click');
    await copy();
    await flushPromises();
    await copy();
    await flushPromises();
    expect(ofMethod(api, 'GET', '/community/1/download')).toHaveLength(1);

    await wrapper.findAll('.card')[0].find('button[aria-label="Düzenle"]').trigger('click');
    const input = wrapper.find('.form input[type=file]');
    Object.defineProperty(input.element, 'files', { value: [new File(['yeni'], 's1.txt')] });
    await input.trigger('change');
    await button(wrapper, 'Kaydet').trigger('click');
    await flushPromises();
    await copy();
    await flushPromises();
    expect(ofMethod(api, 'GET', '/community/1/download')).toHaveLength(2);
  });

  it('drops a list answer that is no longer the newest', async () => {
    vi.useFakeTimers();
    let release;
    const slow = new Promise((r) => (release = r));
    platform({
      'GET /community': (req) => (req.path.includes('search=yeni') ? page([script(3, { title: 'Yeni' })]) : slow.then(() => page([script(4, { title: 'Eski' })]))),
    });
    const { wrapper } = await open(null);
    await wrapper.find('.filters input').setValue('yeni');
    await vi.advanceTimersByTimeAsync(349);
    expect(wrapper.text()).not.toContain('Yeni');
    await vi.advanceTimersByTimeAsync(1);
    await flushPromises();
    release();
    await flushPromises();
    expect(wrapper.text()).toContain('Yeni');
    expect(wrapper.text()).not.toContain('Eski');
  });
});
