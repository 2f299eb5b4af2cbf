import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { button, click } from '../../testing/dom.js';
import { fakeRedis } from './fakeRedis.js';

const record = { id: 5, name: 'Önbellek', type: 'redis', connectionData: { host: 'r.local', port: 6379, db: 0 } };

async function open() {
  stubFetch({ 'GET /connections/type/redis': { body: [record] }, 'POST /connections': { status: 500, body: {} } });
  const model = fakeRedis({
    user: 'root',
    'user:1': '{"n":12345678901234567890}',
    'user:2': '42',
    h: { f: 'v' },
    l: Object.assign(['a', 'b'], { list: true }),
  });
  const m = await mountScreen(() => import('./RedisView.vue'), {
    path: '/server/redis',
    desktop: true,
    user: { id: 7, username: 'ayse' },
    attachTo: document.body,
    native: { commands: model.commands },
  });
  await flushPromises();
  await m.wrapper.find('[data-conn]').trigger('click');
  await flushPromises();
  return { ...m, model };
}

const body = () => document.body;
async function type(el, value, event = 'input') {
  el.value = value;
  el.dispatchEvent(new Event(event));
  await flushPromises();
}

afterEach(() => {
  document.body.replaceChildren();
  uninstallFake();
  vi.unstubAllGlobals();
});

describe('Redis screen through the fake', () => {
  it('shows the tree: user is a folder that is also a key, with tags', async () => {
    const { wrapper } = await open();
    expect(wrapper.text()).toContain('Anahtarlar (5)');
    const folder = wrapper.find('[data-folder]');
    expect(folder.text()).toContain('user');
    expect(folder.text()).toContain('2');
    await folder.trigger('click');
    const keys = wrapper.findAll('[data-key]').map((k) => k.attributes('data-key'));
    expect(keys).toEqual(['h', 'l', 'user', 'user:1', 'user:2']);
    expect(wrapper.find('[data-key="h"]').text()).toContain('hash');
    expect(wrapper.find('[data-key="user"]').text()).toContain('str');
  });

  it('edits a JSON string in the editor and saves its exact number text', async () => {
    const { wrapper, model } = await open();
    await wrapper.find('[data-folder]').trigger('click');
    await wrapper.find('[data-key="user:1"]').trigger('click');
    await flushPromises();
    const content = body().querySelector('[data-json-editor] .cm-content');
    expect(content.textContent).toContain('"n": 12345678901234567890');
    expect(wrapper.text()).toContain('geçerli JSON');
    await click(button('Küçült'));
    await click(button('Kaydet', body().querySelector('[data-key-view]')));
    expect(model.space.get('user:1')).toBe('{"n":12345678901234567890}');
    expect(wrapper.text()).toContain('Kaydedildi');
  });

  it('ends a console command that waits with İptal, which only shows while it runs', async () => {
    const { wrapper, fake } = await open();
    let reject;
    fake.on('redis_command', () => new Promise((_, r) => (reject = r)));
    fake.on('redis_cancel', () => (reject('İptal edildi'), null));
    expect(button('İptal', wrapper.find('[data-console]').element)).toBeFalsy();
    await type(body().querySelector('[data-console] input'), 'BLPOP q 0');
    await click(button('Çalıştır'));
    await click(button('İptal', wrapper.find('[data-console]').element));
    expect(fake.callsOf('redis_cancel')).toHaveLength(1);
    expect(wrapper.find('[data-console] pre.error').text()).toBe('İptal edildi');
    expect(button('İptal', wrapper.find('[data-console]').element)).toBeFalsy();
  });

  it('edits hash and list items, runs the console, deletes a key', async () => {
    const { wrapper, fake, model } = await open();
    await wrapper.find('[data-key="h"]').trigger('click');
    await flushPromises();
    await type(body().querySelector('[data-key-view] input[name="f"]'), 'w', 'change');
    expect(model.space.get('h')).toEqual({ f: 'w' });
    await wrapper.find('[data-key="l"]').trigger('click');
    await flushPromises();
    const item = body().querySelector('[data-key-view] input[placeholder="yeni öğe (sona ekle)"]');
    await type(item, 'c');
    item.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await flushPromises();
    expect([...model.space.get('l')]).toEqual(['a', 'b', 'c']);

    const line = body().querySelector('[data-console] input');
    await type(line, 'SET k "a b"');
    await click(button('Çalıştır'));
    expect(fake.callsOf('redis_command').at(-1).args.args).toEqual(['SET', 'k', 'a b']);
    expect(wrapper.find('[data-console]').text()).toContain('> SET k "a b"');
    expect(wrapper.text()).toContain('Anahtarlar (6)');

    await click(button('Sil', wrapper.find('[data-key="k"]').element));
    expect(body().textContent).toContain('“k” silinsin mi?');
    await click(button('Sil', body().querySelector('.dlg')));
    expect(model.space.has('k')).toBe(false);
    expect(wrapper.text()).toContain('Anahtarlar (5)');
  });

  it('renames through the prompt, refusing an existing name', async () => {
    const { wrapper, model } = await open();
    await wrapper.find('[data-key="h"]').trigger('click');
    await flushPromises();
    vi.stubGlobal('prompt', () => 'l');
    await click(button('Yeniden adlandır'));
    expect(wrapper.text()).toContain('“l” adında bir anahtar zaten var');
    vi.stubGlobal('prompt', () => 'h2');
    await click(button('Yeniden adlandır'));
    expect(model.space.has('h2')).toBe(true);
    expect(wrapper.find('[data-key="h2"]').classes()).toContain('on');
  });

  it('creates a hash key through the dialog', async () => {
    const { wrapper, fake } = await open();
    await click(button('Yeni anahtar'));
    const dialog = body().querySelector('[data-new-key]');
    await type(dialog.querySelector('input[name="key"]'), 'cfg');
    await click(button('hash', dialog));
    await type(dialog.querySelector('input[placeholder="alan"]'), 'a');
    await type(dialog.querySelector('input[placeholder="değer"]'), '1');
    await click(button('Oluştur', dialog.closest('[role="dialog"]')));
    expect(fake.callsOf('redis_command').slice(-2).map((c) => c.args.args)).toEqual([['EXISTS', 'cfg'], ['HSET', 'cfg', 'a', '1']]);
    expect(wrapper.text()).toContain('Anahtar oluşturuldu');
  });

  it('the DB field turns −3 into 0 and 2.7 into 2', async () => {
    const { wrapper } = await open();
    await click(button('Bağlantıyı kes'));
    const field = wrapper.find('input[name="db"]');
    for (const [typed, shown] of [['-3', '0'], ['2.7', '2']]) {
      await field.setValue(typed);
      await field.trigger('blur');
      expect(field.element.value).toBe(shown);
    }
    await field.setValue('0');
    await field.trigger('blur');
    expect(button('DB azalt').disabled).toBe(true);
  });
});
