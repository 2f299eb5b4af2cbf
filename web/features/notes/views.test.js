import { afterEach, describe, expect, it, vi } from 'vitest';
import { enableAutoUnmount, flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';

const USER = { id: 1, username: 'demo' };
const ok = (body) => ({ status: 200, body });
// Made once with Python's cryptography package; password "şifre-1".
const CIPHER = '[ENC:v1]AAECAwQFBgcICQoLDA0OD2RlZmdoaWprbG1ubzzImg9aOR3SZsJL8vn/SbombdwMPzxwx3e6Y8jVvUg5PD3oqyCyrAwUKw==';
const PLAIN = 'Gizli not: çay saati 🍵';

const NOTES = [
  { id: 1, title: 'Alışveriş', content: '  -  [ ]  milk\n#ev', color: '#00b894', folderId: null, updatedAt: '2026-01-02T10:00:00Z', isPinned: false },
  { id: 2, title: 'Kasa', content: CIPHER, color: '#d63031', folderId: 5, updatedAt: '2026-01-01T10:00:00Z', isPinned: true },
];

afterEach(() => {
  uninstallFake();
  vi.unstubAllGlobals();
  vi.doUnmock('./noteText.js');
  document.body.replaceChildren();
});
enableAutoUnmount(afterEach);

const byText = (root, text) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const click = async (el) => {
  el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await flushPromises();
};
const type = async (el, value) => {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  await flushPromises();
};
const dialog = () => [...document.querySelectorAll('.ov .dlg')].at(-1);

async function notesPage({ routes = {}, desktop = false, native } = {}) {
  const api = stubFetch({
    'GET /notes': ok(NOTES),
    'GET /notes/folders': ok([{ id: 5, name: 'Gizli', color: '#6c5ce7', noteCount: 1 }]),
    'GET /notes/telegram/status': ok({ isLinked: false }),
    'GET /notes/1': ok({ note: NOTES[0], images: [], reminders: [] }),
    'GET /notes/2': ok({ note: NOTES[1], images: [], reminders: [] }),
    'PUT /notes/1': ok({ ok: true }),
    'PUT /notes/2': ok({ ok: true }),
    ...routes,
  });
  const m = await mountScreen(() => import('./NotesView.vue'), { path: '/storage/notes', user: USER, attachTo: document.body, desktop, native });
  await flushPromises();
  const puts = (path) => api.requests.filter((r) => r.method === 'PUT' && r.path === path).map((r) => r.body);
  return { ...m, api, puts };
}

const card = (wrapper, title) => wrapper.findAll('.note-card').find((c) => c.find('.title').text() === title);

describe('encrypted notes', () => {
  it('a cancelled prompt opens the editor locked and sends the ciphertext back unchanged', async () => {
    const { wrapper, puts, api } = await notesPage();
    await card(wrapper, 'Kasa').find('[aria-label="Düzenle"]').trigger('click');
    await flushPromises();
    expect(dialog().textContent).toContain('Şifreli Not');
    await click(byText(dialog(), 'İptal'));
    const editor = dialog();
    expect(editor.querySelector('textarea').disabled).toBe(true);
    await type(editor.querySelector('input'), 'Kasa 2');
    await click(byText(editor, 'Kaydet'));
    expect(puts('/notes/2')).toEqual([{ title: 'Kasa 2', content: CIPHER, color: '#d63031' }]);
    expect(api.requests.some((r) => r.path.endsWith('/move'))).toBe(false);
  });

  it('a wrong password keeps the prompt; the right one fills the text and saves encrypted', async () => {
    const { wrapper, puts } = await notesPage();
    await card(wrapper, 'Kasa').find('[aria-label="Düzenle"]').trigger('click');
    await flushPromises();
    const prompt = dialog();
    await type(prompt.querySelector('input'), 'yanlış');
    await click(byText(prompt, 'Aç'));
    await vi.waitFor(() => expect(wrapper.text()).toContain('Yanlış şifre'), { timeout: 5000 });
    await type(prompt.querySelector('input'), 'şifre-1');
    await click(byText(prompt, 'Aç'));
    await vi.waitFor(() => expect(dialog().querySelector('textarea').value).toBe(PLAIN), { timeout: 5000 });
    const editor = dialog();
    await type(editor.querySelector('textarea'), `${PLAIN}!`);
    await click(byText(editor, 'Kaydet'));
    await vi.waitFor(() => expect(puts('/notes/2')).toHaveLength(1), { timeout: 5000 });
    const [sent] = puts('/notes/2');
    expect(sent.content.startsWith('[ENC:v1]')).toBe(true);
    expect(sent.content).not.toBe(CIPHER);
    const { decryptNote } = await import('./noteCrypto.js');
    expect(await decryptNote(sent.content, 'şifre-1')).toBe(`${PLAIN}!`);
    expect(wrapper.text()).toContain('Şifrelendi ve kaydedildi');
  });
});

describe('viewer and editor', () => {
  it('ticks a box in the viewer and keeps the note\'s spacing', async () => {
    const { wrapper, puts } = await notesPage();
    await card(wrapper, 'Alışveriş').trigger('click');
    await flushPromises();
    const box = dialog().querySelector('input[type=checkbox]');
    box.checked = true;
    box.dispatchEvent(new Event('change', { bubbles: true }));
    await flushPromises();
    expect(puts('/notes/1')).toEqual([{ title: 'Alışveriş', content: '  - [x]  milk\n#ev', color: '#00b894' }]);
  });

  it('"Klasörsüz" for a note in no folder sends no move', async () => {
    const { wrapper, api } = await notesPage();
    await card(wrapper, 'Alışveriş').find('[aria-label="Düzenle"]').trigger('click');
    await flushPromises();
    await click(byText(dialog(), 'Kaydet'));
    expect(api.requests.filter((r) => r.path === '/notes/1' && r.method === 'PUT')).toHaveLength(1);
    expect(api.requests.some((r) => r.path.endsWith('/move'))).toBe(false);
  });

  it('an archived note in no folder, saved while a folder is selected, stays in no folder', async () => {
    const kept = { id: 3, title: 'Eski', content: 'x', color: '#00b894', folderId: null, updatedAt: '2026-01-03T10:00:00Z', isPinned: false };
    const { wrapper, api } = await notesPage({
      routes: {
        'GET /notes/archived': ok([kept]),
        'GET /notes/folders/5/notes': ok([NOTES[1]]),
        'GET /notes/3': ok({ note: kept, images: [], reminders: [] }),
        'PUT /notes/3': ok({ ok: true }),
      },
    });
    await wrapper.findAll('.entry').find((e) => e.text().includes('Gizli')).trigger('click');
    await click(byText(document.body, 'Arşiv'));
    await card(wrapper, 'Eski').find('[aria-label="Düzenle"]').trigger('click');
    await flushPromises();
    await click(byText(dialog(), 'Kaydet'));
    expect(api.requests.filter((r) => r.path === '/notes/3' && r.method === 'PUT')).toHaveLength(1);
    expect(api.requests.some((r) => r.path.endsWith('/move'))).toBe(false);
  });

  it('a second tick while the first is saved is stored after it; a refused save shows the stored boxes again', async () => {
    const twoBoxes = { ...NOTES[0], content: '- [ ] süt\n- [ ] ekmek' };
    const answers = [];
    const { wrapper, puts } = await notesPage({
      routes: {
        'GET /notes': ok([twoBoxes, NOTES[1]]),
        'GET /notes/1': ok({ note: twoBoxes, images: [], reminders: [] }),
        'PUT /notes/1': () => new Promise((resolve) => answers.push(resolve)),
      },
    });
    await card(wrapper, 'Alışveriş').trigger('click');
    await flushPromises();
    const boxes = () => [...dialog().querySelectorAll('input[type=checkbox]')];
    const tick = (box) => {
      box.checked = !box.checked;
      box.dispatchEvent(new Event('change', { bubbles: true }));
    };
    tick(boxes()[0]);
    await flushPromises();
    tick(boxes()[1]);
    await flushPromises();
    expect(boxes().map((b) => b.checked)).toEqual([true, true]);
    answers.shift()(ok({ ok: true }));
    await flushPromises();
    answers.shift()(ok({ ok: true }));
    await flushPromises();
    expect(puts('/notes/1').map((b) => b.content)).toEqual(['- [x] süt\n- [ ] ekmek', '- [x] süt\n- [x] ekmek']);

    tick(boxes()[0]);
    await flushPromises();
    answers.shift()({ status: 500, body: { error: 'x' } });
    await flushPromises();
    expect(boxes().map((b) => b.checked)).toEqual([true, true]);
    expect(document.body.textContent).toContain('Güncellenemedi');
  });

  it('Enter twice in a new folder\'s name while it is created creates one folder', async () => {
    let answer;
    const { wrapper, api } = await notesPage({ routes: { 'POST /notes/folders': () => new Promise((resolve) => (answer = resolve)) } });
    await wrapper.findAll('button').find((b) => b.text() === 'Yeni Klasör').trigger('click');
    await flushPromises();
    const name = dialog().querySelector('input');
    await type(name, 'İş');
    for (let i = 0; i < 2; i++) name.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await click(byText(dialog(), 'Kaydet'));
    answer(ok({ id: 6 }));
    await flushPromises();
    expect(api.requests.filter((r) => r.method === 'POST' && r.path === '/notes/folders')).toHaveLength(1);
  });

  it('an empty new note is refused', async () => {
    const { wrapper, api } = await notesPage();
    await click(byText(document.body, 'Yeni Not'));
    await click(byText(dialog(), 'Kaydet'));
    expect(wrapper.text()).toContain('Başlık veya içerik gerekli');
    expect(api.requests.some((r) => r.method === 'POST' && r.path === '/notes')).toBe(false);
  });
});

describe('reminders and Telegram', () => {
  it('an unlinked Telegram reminder opens the link dialog without a request; a four-digit code is refused', async () => {
    const { wrapper, api } = await notesPage();
    await card(wrapper, 'Alışveriş').find('[aria-label="Düzenle"]').trigger('click');
    await flushPromises();
    await click(byText(dialog(), 'Hatırlatıcı ekle'));
    expect(dialog().textContent).toContain('Hatırlatıcı Ekle');
    await click([...dialog().querySelectorAll('button')].find((b) => b.textContent.includes('Telegram')));
    await click(byText(dialog(), 'Ekle'));
    expect(api.requests.some((r) => r.path.includes('/reminders'))).toBe(false);
    expect(dialog().textContent).toContain('Telegram Entegrasyonu');
    const code = dialog().querySelector('input[maxlength="5"]');
    await type(code, '1234');
    expect(byText(dialog(), 'Doğrula').disabled).toBe(true);
    code.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await flushPromises();
    expect(wrapper.text()).toContain('Geçersiz kod');
    expect(api.requests.some((r) => r.path.includes('verify-code'))).toBe(false);
  });
});

describe('exports and bounds', () => {
  it('inside the program the export goes through the save dialog and writeFile', async () => {
    const { fake } = await notesPage({ desktop: true, native: { commands: { 'plugin:dialog|save': '/home/omni/Documents/notlar.json' } } });
    await click(document.querySelector('[aria-label="Tüm notları dışa aktar"]'));
    const text = fake.fs.text('/home/omni/Documents/notlar.json');
    expect(JSON.parse(text).notes.map((n) => n.content)).toEqual([NOTES[0].content, CIPHER]);
    expect(document.body.textContent).toContain('İndirildi');
  });

  it('picture URLs are revoked when the screen goes', async () => {
    const revoked = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:p1');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => revoked.push(u));
    const { wrapper } = await notesPage({
      routes: {
        'GET /notes/1': ok({ note: NOTES[0], images: [{ id: 'p1', fileName: 'a.png' }], reminders: [] }),
        'GET /notes/images/p1/view': { status: 200, body: 'png', headers: { 'content-type': 'image/png' } },
      },
    });
    await card(wrapper, 'Alışveriş').trigger('click');
    await flushPromises();
    expect(dialog().querySelector('.pic img').getAttribute('src')).toBe('blob:p1');
    wrapper.unmount();
    expect(revoked).toEqual(['blob:p1']);
  });

  it('with 5,000 notes tags and search text are computed once per load', async () => {
    let builds = 0;
    vi.doMock('./noteText.js', async (original) => {
      const real = await original();
      return { ...real, indexNotes: (...a) => (builds++, real.indexNotes(...a)) };
    });
    const many = Array.from({ length: 5000 }, (_, i) => ({ id: i, title: `Not ${i}`, content: `#t${i % 7} metin ${i}`, updatedAt: '2026-01-01T00:00:00Z' }));
    stubFetch({ 'GET /notes': ok(many), 'GET /notes/folders': ok([]) });
    vi.resetModules();
    const { createPinia, setActivePinia } = await import('pinia');
    setActivePinia(createPinia());
    const { useNotesStore } = await import('./store.js');
    const store = useNotesStore();
    await store.reloadAll();
    const loaded = builds;
    expect(store.visible.others).toHaveLength(5000);
    for (const q of ['m', 'me', 'metin 499']) {
      store.search = q;
      void store.visible.others.length;
    }
    store.tag = '#t3';
    expect(store.visible.others.map((n) => n.id)).toEqual([4994]);
    expect(store.tags).toHaveLength(7);
    expect(builds).toBe(loaded);
  });
});
