import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { button, click } from '../../testing/dom.js';
import { fakeDatabase } from './fakeDatabase.js';

const record = { id: 3, name: 'Ana', type: 'database', connectionData: { dbType: 'postgresql', host: 'db.local', port: 5432, database: 'app', username: 'ayse' } };

async function open(extra = {}) {
  stubFetch({ 'GET /connections/type/database': { body: [record] } });
  const model = fakeDatabase({ count: 104 });
  const m = await mountScreen(() => import('./DatabaseView.vue'), {
    path: '/server/database',
    desktop: true,
    user: { id: 7, username: 'ayse' },
    attachTo: document.body,
    native: { commands: { ...model.commands, ...extra } },
  });
  await flushPromises();
  return { ...m, model };
}

const body = () => document.body;

afterEach(() => {
  document.body.replaceChildren();
  uninstallFake();
  vi.unstubAllGlobals();
});

describe('database screen through the fake', () => {
  it('connects from the saved list, pages, edits a row and deletes one', async () => {
    const { wrapper, fake, model } = await open();
    expect(wrapper.text()).toContain('Soldan bir bağlantı seç ya da yeni bağlantı kur.');
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    expect(wrapper.text()).toContain('Tablolar (2)');
    expect(wrapper.text()).toContain('Soldan bir tablo seç.');
    await wrapper.findAll('[data-table]')[0].trigger('click');
    await flushPromises();
    expect(wrapper.find('[data-pager]').text()).toBe('1–100 / 104');
    expect(wrapper.find('[data-grid]').text()).toContain('{"a":[1,2]}');
    expect(button('Önceki').disabled).toBe(true);
    await click(button('Sonraki'));
    expect(wrapper.find('[data-pager]').text()).toBe('101–104 / 104');
    expect(button('Sonraki').disabled).toBe(true);
    expect(wrapper.find('[data-grid]').text()).toContain('9007199254740993');

    const rows = [...body().querySelectorAll('[data-grid] tbody tr')];
    const row = rows.find((r) => r.textContent.includes('big 993'));
    await click(button('Düzenle', row));
    const dialog = body().querySelector('[data-row-dialog]');
    expect(dialog.querySelector('input[name="id"]').disabled).toBe(true);
    const name = dialog.querySelector('input[name="name"]');
    name.value = 'edited';
    name.dispatchEvent(new Event('input'));
    await click(button('Kaydet', dialog.closest('[role="dialog"]')));
    expect(fake.callsOf('db_update')[0].args.pk).toEqual({ id: 9007199254740993n });
    expect(model.state.tables['public.users'].filter((r) => r.name === 'edited').map((r) => r.id)).toEqual([9007199254740993n]);

    const first = [...body().querySelectorAll('[data-grid] tbody tr')][0];
    await click(button('Sil', first));
    expect(body().textContent).toContain('Bu satır silinsin mi?');
    await click(button('Sil', body().querySelector('.dlg')));
    expect(fake.callsOf('db_delete')).toHaveLength(1);
    expect(wrapper.text()).toContain('Silindi');
  });

  it('runs a query with Ctrl+Enter in the editor and shows its rows', async () => {
    const { wrapper, fake } = await open();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    await click(body().querySelector('[data-tab="query"]'));
    const content = body().querySelector('[data-sql-editor] .cm-content');
    expect(content).not.toBe(null);
    const store = (await import('./store.js')).useDatabaseStore();
    store.sql = 'select 1';
    await flushPromises();
    expect(content.textContent).toBe('select 1');
    content.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    await flushPromises();
    expect(fake.callsOf('db_query').at(-1).args.sql).toBe('select 1');
    expect(wrapper.find('[data-result-note]').text()).toBe('1 satır');
  });

  it('a key typed in the SQL editor reaches the store without rendering the screen around the editor', async () => {
    const { wrapper } = await open();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    await click(body().querySelector('[data-tab="query"]'));
    // The screen's content is its gate's slot: the gate renders it.
    const { default: DatabaseView } = await import('./DatabaseView.vue');
    const screen = wrapper.findComponent(DatabaseView).vm.$.subTree.component;
    const rendered = screen.subTree;
    const { EditorView } = await import('@codemirror/view');
    const editor = EditorView.findFromDOM(body().querySelector('[data-sql-editor] .cm-content'));
    editor.dispatch({ changes: { from: 0, insert: 's' } });
    editor.dispatch({ changes: { from: 1, insert: 'e' } });
    await flushPromises();
    expect((await import('./store.js')).useDatabaseStore().sql).toBe('se');
    expect(screen.subTree).toBe(rendered);
  });

  it('shows the note of a result that the program cut instead of its row count', async () => {
    const note = 'Sonuç çok büyük: yalnızca ilk 2 satır gösteriliyor';
    const { wrapper } = await open({
      db_query: () => ({ columns: ['g'], rows: [{ g: 1 }, { g: 2 }], affected: null, total: null, note }),
    });
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    await click(body().querySelector('[data-tab="query"]'));
    const store = (await import('./store.js')).useDatabaseStore();
    store.sql = 'select g from generate_series(1, 3000000) g';
    await store.runSql();
    await flushPromises();
    expect(wrapper.find('[data-result-note]').text()).toBe(note);
  });

  it('designer: changing one nullable flag runs one ALTER', async () => {
    const { wrapper, model } = await open();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    await click(button('Tabloyu düzenle', body().querySelector('[data-table]')));
    const rows = body().querySelectorAll('[data-designer] [data-column-row]');
    expect(rows).toHaveLength(3);
    rows[1].querySelector('input[type="checkbox"]').click();
    await flushPromises();
    await click(button('Kaydet', body().querySelector('[data-designer]').closest('[role="dialog"]')));
    expect(model.state.scripts).toEqual(['ALTER TABLE "public"."users" ALTER COLUMN "name" SET NOT NULL;']);
    expect(wrapper.text()).toContain('Tablo güncellendi');
  });
});

describe('SQL editor', () => {
  // A new editor in its place would drop the keyboard focus to the page.
  it('a new completion schema (after a CREATE TABLE) keeps the editor element and its text', async () => {
    const { mount } = await import('@vue/test-utils');
    const { default: SqlEditor } = await import('./SqlEditor.vue');
    const w = mount(SqlEditor, { props: { modelValue: 'select 1', schema: { users: ['id'] } }, attachTo: document.body });
    const content = () => w.element.querySelector('.cm-content');
    const editor = content();
    await w.setProps({ schema: { users: ['id'], orders: ['no'] } });
    expect(content()).toBe(editor);
    expect(content().textContent).toBe('select 1');
    w.unmount();
  });
});
