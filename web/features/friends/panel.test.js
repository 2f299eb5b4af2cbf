import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter } from 'vue-router';
import PrimeVue from 'primevue/config';
import Tooltip from 'primevue/tooltip';
import { stubFetch } from '../../testing/stubFetch.js';
import { startDownload } from '../downloads/downloadsApi.js';
import FriendsPanel from './FriendsPanel.vue';
import { useFriendsStore } from './store.js';

vi.mock('../downloads/downloadsApi.js', () => ({ startDownload: vi.fn() }));

const EVIL = '<img src=x onerror=alert(1)>';
const ayse = { id: 9, friendId: 2, username: 'ayse', isOnline: true, unreadCount: 0 };

function mountPanel() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { render: () => null } }] });
  return mount(FriendsPanel, {
    attachTo: document.body,
    global: { plugins: [router, [PrimeVue, { theme: 'none' }]], directives: { tooltip: Tooltip } },
  });
}

function sized(name, size) {
  const f = new File(['x'], name);
  Object.defineProperty(f, 'size', { value: size });
  return f;
}

let store;
beforeEach(() => {
  setActivePinia(createPinia());
  store = useFriendsStore();
});
afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe('FriendsPanel', () => {
  it('mounts open and loads once; a later mount within 15 s loads nothing', async () => {
    const api = stubFetch({ 'GET /friends': { body: { friends: [ayse] } } });
    mountPanel().unmount();
    await flushPromises();
    mountPanel();
    await flushPromises();
    expect(store.panelOpen).toBe(true);
    expect(api.requests.filter((r) => r.path === '/friends')).toHaveLength(1);
  });

  it('pasted files go in turn; over 50 MiB is skipped with the flash and the next goes on', async () => {
    const sent = [];
    stubFetch({
      'GET /chat/messages/2': { body: { messages: [] } },
      'POST /chat/read/2': { body: {} },
      'POST /chat/messages/file': (req) => {
        sent.push(req.body.get('file').name);
        return { body: { message: { id: sent.length, senderId: 1, receiverId: 2, isMine: true, messageType: 'file', fileName: req.body.get('file').name } } };
      },
    });
    const w = mountPanel();
    store.friends = [ayse];
    await store.open(2);
    await flushPromises();
    const files = [sized('a.bin', 52428800), sized('b.bin', 52428801), sized('c.bin', 10)];
    await w.find('textarea').trigger('paste', { clipboardData: { files } });
    await flushPromises();
    expect(sent).toEqual(['a.bin', 'c.bin']);
    expect(w.text()).toContain('Dosya en fazla 50 MB');
  });

  it('files pasted while a file is being sent go out after it', async () => {
    const sent = [];
    const answers = [];
    stubFetch({
      'GET /chat/messages/2': { body: { messages: [] } },
      'POST /chat/read/2': { body: {} },
      'POST /chat/messages/file': (req) => {
        const name = req.body.get('file').name;
        sent.push(name);
        return new Promise((resolve) => answers.push(() => resolve({ body: { message: { id: sent.length, senderId: 1, receiverId: 2, isMine: true, messageType: 'file', fileName: name } } })));
      },
    });
    const w = mountPanel();
    store.friends = [ayse];
    await store.open(2);
    await flushPromises();
    await w.find('textarea').trigger('paste', { clipboardData: { files: [sized('a.bin', 10)] } });
    await flushPromises();
    await w.find('textarea').trigger('paste', { clipboardData: { files: [sized('b.bin', 10)] } });
    await flushPromises();
    expect(sent).toEqual(['a.bin']);
    answers.shift()();
    await flushPromises();
    answers.shift()();
    await flushPromises();
    expect(sent).toEqual(['a.bin', 'b.bin']);
  });

  it('a failed send puts the text back into an empty field and flashes the error', async () => {
    stubFetch({
      'GET /chat/messages/2': { body: { messages: [] } },
      'POST /chat/read/2': { body: {} },
      'POST /chat/messages': { status: 429, body: { error: 'Çok hızlı' }, headers: { 'retry-after': '5' } },
    });
    const w = mountPanel();
    store.friends = [ayse];
    await store.open(2);
    await flushPromises();
    const field = w.find('textarea');
    await field.setValue(' selam ');
    await field.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(field.element.value).toBe('selam');
    expect(w.text()).toContain('Çok hızlı');
  });

  it('what others wrote shows as typed text, never as markup', async () => {
    stubFetch({
      'GET /friends/search': { body: { users: [{ id: 5, username: EVIL, bio: EVIL, friendshipStatus: 'none' }] } },
      'GET /chat/messages/2': {
        body: {
          messages: [
            { id: 1, senderId: 2, receiverId: 1, messageType: 'text', content: EVIL, createdAt: new Date().toISOString() },
            { id: 2, senderId: 2, receiverId: 1, messageType: 'file', fileId: 'f', fileName: EVIL, fileSize: 1536, createdAt: new Date().toISOString() },
          ],
        },
      },
      'POST /chat/read/2': { body: {} },
    });
    const w = mountPanel();
    store.friends = [{ ...ayse, username: EVIL }];
    await store.open(2);
    await flushPromises();
    expect(w.findAll('img')).toHaveLength(0);
    expect(w.text().split(EVIL).length - 1).toBeGreaterThanOrEqual(4);
    expect(w.text()).toContain('1.5 KB');
    vi.useFakeTimers();
    await w.findAll('button').find((b) => b.attributes('aria-label') === 'Ara').trigger('click');
    await w.find('input').setValue('ab');
    vi.advanceTimersByTime(300);
    vi.useRealTimers();
    await flushPromises();
    expect(w.findAll('img')).toHaveLength(0);
    expect(w.text().split(EVIL).length - 1).toBeGreaterThanOrEqual(2);
    expect(w.text()).toContain('Arkadaş ekle');
  });

  it('a picture loads through fileUrl and opens full screen', async () => {
    stubFetch({
      'GET /chat/messages/2': { body: { messages: [{ id: 1, senderId: 2, receiverId: 1, messageType: 'image', fileId: 'p', fileName: 'kedi.png', createdAt: new Date().toISOString() }] } },
      'POST /chat/read/2': { body: {} },
      'GET /chat/file/p': { body: 'png', headers: { 'content-type': 'image/png' } },
    });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:p');
    const w = mountPanel();
    store.friends = [ayse];
    await store.open(2);
    await flushPromises();
    const img = w.find('img.pic');
    expect(img.attributes()).toMatchObject({ src: 'blob:p', alt: 'kedi.png' });
    await img.trigger('click');
    expect(w.find('.full img').attributes('src')).toBe('blob:p');
  });

  it('"Kabul et" clicked twice while the answer is on its way accepts once', async () => {
    let answer;
    const api = stubFetch({
      'GET /friends/requests/incoming': { body: { requests: [{ id: 4, senderUsername: 'veli' }] } },
      'POST /friends/requests/4/accept': () => new Promise((resolve) => (answer = resolve)),
    });
    const w = mountPanel();
    await flushPromises();
    await w.findAll('button').find((b) => b.text().startsWith('İstekler')).trigger('click');
    await flushPromises();
    const accept = w.findAll('button').find((b) => b.text() === 'Kabul et');
    await accept.trigger('click');
    await accept.trigger('click');
    await flushPromises();
    answer({ body: {} });
    await flushPromises();
    expect(api.requests.filter((r) => r.path === '/friends/requests/4/accept')).toHaveLength(1);
  });

  it('empty lists and the requests tab show their texts', async () => {
    stubFetch({ 'GET /friends/requests/incoming': { body: { requests: [] } }, 'GET /friends/requests/outgoing': { body: { requests: [{ id: 3, receiverUsername: 'yeni' }] } } });
    const w = mountPanel();
    await flushPromises();
    expect(w.text()).toContain('Henüz arkadaşın yok.');
    expect(w.text()).toContain('Sohbet için bir arkadaş seç.');
    await w.findAll('button').find((b) => b.text().startsWith('İstekler')).trigger('click');
    await flushPromises();
    expect(w.text()).toContain('Gelen (0)');
    expect(w.text()).toContain('Gelen istek yok.');
    expect(w.text()).toContain('Gönderilen (1)');
    expect(w.text()).toContain('Bekliyor…');
  });

  it.each([
    ['an empty conversation invites the first message', { body: { messages: [] } }, 'Henüz mesaj yok. İlk mesajı sen yaz.'],
    ['a failed load says so instead of looking empty', { status: 500, body: { error: 'x' } }, 'Mesajlar yüklenemedi.'],
  ])('%s', async (_, answer, text) => {
    let answerNow;
    const held = new Promise((r) => (answerNow = r));
    stubFetch({ 'GET /chat/messages/2': () => held.then(() => answer), 'POST /chat/read/2': { body: {} } });
    const w = mountPanel();
    store.friends = [ayse];
    const opened = store.open(2);
    await flushPromises();
    expect(w.find('[data-conversation-empty]').text()).toBe('Yükleniyor…');
    answerNow();
    await opened;
    await flushPromises();
    expect(w.find('[data-conversation-empty]').text()).toBe(text);
  });

  it('a file bubble downloads through the downloads engine under its name, or "dosya"', async () => {
    stubFetch({
      'GET /chat/messages/2': {
        body: {
          messages: [
            { id: 1, senderId: 2, receiverId: 1, messageType: 'file', fileId: 'f/1', fileName: 'rapor.pdf', fileSize: 10 },
            { id: 2, senderId: 2, receiverId: 1, messageType: 'file', fileId: 'f2' },
          ],
        },
      },
      'POST /chat/read/2': { body: {} },
    });
    const w = mountPanel();
    store.friends = [ayse];
    await store.open(2);
    await flushPromises();
    const files = w.findAll('button.file');
    await files[0].trigger('click');
    await files[1].trigger('click');
    expect(startDownload.mock.calls).toEqual([
      ['/chat/file/f%2F1', 'rapor.pdf'],
      ['/chat/file/f2', 'dosya'],
    ]);
  });
});
