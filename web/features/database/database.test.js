import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeNative } from '../../core/native/fake.js';
import { fakeDatabase } from './fakeDatabase.js';

let fake;
let model;

// The store on a fresh page inside the fake program, over the test model.
async function openStore(extra = {}, rowCount = 250) {
  vi.resetModules();
  model = fakeDatabase({ count: rowCount });
  fake = installFakeNative({ commands: { ...model.commands, ...extra } });
  setActivePinia(createPinia());
  const { useDatabaseStore, completionMap, pageRange } = await import('./store.js');
  const store = useDatabaseStore();
  return { store, completionMap, pageRange };
}

const spec = { dbType: 'postgresql', host: 'db.local', port: '', database: 'app', username: 'ayse', password: '' };
const users = { schema: 'public', name: 'users' };

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => {
  fake?.uninstall();
  vi.useRealTimers();
});

describe('statements after which the table list loads again', () => {
  it.each([
    ['CREATE TABLE a (x int)', true],
    ['  -- yeni\n drop table a', true],
    ['/* not */ ALTER TABLE a ADD b int', true],
    ['rename table a to b', true],
    ['select * from created', false],
    ['insert into a values (1)', false],
    ['-- create table a\nselect 1', false],
  ])('%j → %s', async (text, changes) => {
    const { changesStructure } = await import('./store.js');
    expect(changesStructure(text)).toBe(changes);
  });
});

describe('database store through the fake', () => {
  it('connects with its defaults, loads tables, schemas, databases and the completion map', async () => {
    const { store } = await openStore();
    await store.connect(spec);
    await vi.waitFor(() => expect(store.databases).toEqual(['app', 'demo', 'other']));
    expect(fake.callsOf('db_connect')[0].args).toEqual({ sessionId: store.sessionId, dbType: 'postgresql', host: 'db.local', port: 5432, database: 'app', username: 'ayse', password: null });
    expect(store.title).toBe('app@db.local');
    expect(store.tables).toHaveLength(2);
    expect(store.schemas).toEqual(['public', 'sales']);
    expect(store.completion.users).toEqual(['id', 'name', 'meta', 'sku', 'qty']);
    expect(store.completion['sales.users']).toEqual(['sku', 'qty']);
  });

  it('takes up the session an earlier page left open, once, without connecting', async () => {
    const kept = { sessionId: 'old-1', dbType: 'postgresql', host: 'db.local', port: 5432, database: 'app', username: 'ayse' };
    const { store } = await openStore({ app_sessions: { terminals: [], sftp: [], transfers: [], databases: [kept], redis: [] } });
    // The program still has the session of the page that is gone.
    model.commands.db_connect({ ...kept, password: null });
    await store.takeUp();
    await vi.waitFor(() => expect(store.tables).toHaveLength(2));
    expect([store.sessionId, store.connected, store.title, store.host]).toEqual(['old-1', true, 'app@db.local', 'db.local']);
    expect(fake.callsOf('db_connect')).toEqual([]);
    expect(fake.callsOf('db_tables')[0].args).toEqual({ sessionId: 'old-1' });
    await store.disconnect();
    await store.takeUp();
    expect(store.connected).toBe(false);
    expect(fake.callsOf('app_sessions')).toHaveLength(1);
  });

  it('refuses without host, database or user, and shows the native refusal of SQL Server', async () => {
    const { store } = await openStore();
    await store.connect({ ...spec, database: ' ' });
    expect(store.flashText).toBe('Host, veritabanı ve kullanıcı gerekli');
    await store.connect({ ...spec, dbType: 'sqlserver' });
    expect(store.flashText).toBe('SQL Server henüz desteklenmiyor (yakında)');
    expect(store.connected).toBe(false);
  });

  it('pages through 250 rows', async () => {
    const { store, pageRange } = await openStore();
    await store.connect(spec);
    await store.selectTable(users);
    const seen = [];
    for (const n of [1, 2, 3]) {
      await store.goToPage(n);
      seen.push([pageRange(store.page, store.total), store.rows.length]);
    }
    expect(seen).toEqual([['1–100 / 250', 100], ['101–200 / 250', 100], ['201–250 / 250', 50]]);
    await store.goToPage(9);
    expect(store.page).toBe(3);
    expect(fake.callsOf('db_table_rows').at(-1).args).toMatchObject({ limit: 100, offset: 200 });
  });

  it('edits the row with key 9007199254740993 and no other', async () => {
    const { store } = await openStore();
    await store.connect(spec);
    await store.selectTable(users);
    await store.goToPage(3);
    const row = store.rows.find((r) => r.id === 9007199254740993n);
    store.openEdit(row);
    expect(store.rowDialog.fields.id).toBe('9007199254740993');
    store.rowDialog.fields.name = 'edited';
    store.rowDialog.fields.meta = 'x';
    await store.saveRow();
    expect(fake.callsOf('db_update')[0].args.pk).toEqual({ id: 9007199254740993n });
    expect(fake.callsOf('db_update')[0].args.values).toEqual({ name: 'edited', meta: 'x' });
    const rows = model.state.tables['public.users'];
    expect(rows.filter((r) => r.name === 'edited').map((r) => r.id)).toEqual([9007199254740993n]);
    expect(rows.find((r) => r.id === 9007199254740992n).name).toBe('big 992');
    expect(store.flashText).toBe('Satır güncellendi');
  });

  it('row dialog: no change sends nothing, a cleared field sends null, insert needs a field', async () => {
    const { store } = await openStore();
    await store.connect(spec);
    await store.selectTable(users);
    store.openEdit(store.rows[0]);
    expect(store.rowDialog.fields.meta).toBe('{"a":[1,2]}');
    await store.saveRow();
    expect(store.flashText).toBe('Değişiklik yok');
    expect(store.rowDialog.open).toBe(false);
    expect(fake.callsOf('db_update')).toHaveLength(0);
    store.openEdit(store.rows[0]);
    store.rowDialog.fields.name = '';
    await store.saveRow();
    expect(fake.callsOf('db_update')[0].args).toMatchObject({ pk: { id: 1 }, values: { name: null } });
    store.openInsert();
    await store.saveRow();
    expect(store.flashText).toBe('En az bir alan gir');
    expect(store.rowDialog.open).toBe(true);
    store.rowDialog.fields.id = '500';
    await store.saveRow();
    expect(fake.callsOf('db_insert')[0].args.values).toEqual({ id: '500' });
    expect(store.flashText).toBe('Satır eklendi');
  });

  it('refuses to edit or delete without a primary key', async () => {
    const { store } = await openStore();
    await store.connect(spec);
    await store.selectTable({ schema: 'sales', name: 'users' });
    expect(store.hasPk).toBe(false);
    store.openEdit(store.rows[0]);
    expect(store.flashText).toBe('Bu tabloda birincil anahtar yok — düzenlenemez');
    expect(store.rowDialog.open).toBe(false);
  });

  it.each([
    ['postgresql', 'update', 'Satır bulunamadı; tablo yenilendi'],
    ['mysql', 'update', 'Satır güncellendi'],
    ['postgresql', 'delete', 'Satır bulunamadı; tablo yenilendi'],
    ['mysql', 'delete', 'Satır bulunamadı; tablo yenilendi'],
  ])('%s: a %s of zero rows', async (dbType, op, text) => {
    const { store } = await openStore({ db_update: 0, db_delete: 0 });
    await store.connect({ ...spec, dbType });
    await store.selectTable(users);
    const loads = fake.callsOf('db_table_rows').length;
    if (op === 'update') {
      store.openEdit(store.rows[1]);
      store.rowDialog.fields.name = 'gone';
      await store.saveRow();
    } else await store.deleteRow(store.rows[1]);
    expect(store.flashText).toBe(text);
    expect(fake.callsOf('db_table_rows').length).toBe(loads + 1);
  });

  it('switching the database closes the session and connects with a new one', async () => {
    const { store } = await openStore();
    await store.connect({ ...spec, name: 'Ana' });
    expect(store.title).toBe('Ana');
    const first = store.sessionId;
    await store.switchDatabase('app');
    expect(fake.callsOf('db_close')).toHaveLength(0);
    await store.switchDatabase('other');
    expect(fake.callsOf('db_close').map((c) => c.args.sessionId)).toEqual([first]);
    const second = fake.callsOf('db_connect')[1].args;
    expect(second).toMatchObject({ database: 'other' });
    expect(second.sessionId).not.toBe(first);
    expect(store.sessionId).toBe(second.sessionId);
    expect(store.title).toBe('other@db.local');
  });

  it('runs SQL: an UPDATE flashes its count, a SELECT keeps its rows, a failure shows under the button', async () => {
    const { store } = await openStore();
    await store.connect(spec);
    store.sql = 'update t set a = 1';
    await store.runSql();
    expect(store.flashText).toBe('3 satır etkilendi');
    store.sql = 'select 1';
    await store.runSql();
    expect(store.result.rows).toHaveLength(1);
    store.sql = 'bogus';
    await store.runSql();
    expect(store.queryError).toBe('syntax error at or near "bogus"');
    expect(store.result).toBe(null);
    const sent = fake.callsOf('db_query').length;
    store.sql = 'update t set a = 1; update t set a = 2';
    await store.runSql();
    expect(store.queryError).toBe('Tek seferde bir ifade çalıştırılır: ifadeleri tek tek çalıştır ya da SQL dosyası olarak “İçe Aktar” ile çalıştır');
    expect(fake.callsOf('db_query')).toHaveLength(sent);
  });

  it('a later success takes an earlier failure off the screen, and a CREATE TABLE run as SQL lists the new table', async () => {
    const { store } = await openStore();
    await store.connect({ ...spec, password: 'yanlış' });
    expect([store.flashText, store.flashFailed]).toEqual(['Bağlantı hatası: password authentication failed for user "ayse"', true]);
    await store.connect(spec);
    expect(store.flashText).toBe('');
    expect(store.tables).toHaveLength(2);
    store.fail('Birincil anahtar yok — silinemez');
    store.sql = 'CREATE TABLE public.orders (id int)';
    await store.runSql();
    expect(store.tables.map((t) => t.name)).toContain('orders');
    expect(store.flashText).toBe('0 satır etkilendi');
    store.fail('Birincil anahtar yok — silinemez');
    store.sql = 'select 1';
    await store.runSql();
    expect(store.flashText).toBe('');
  });

  it('exports all 250 rows of the table, and nothing without a source', async () => {
    const { store } = await openStore({ 'plugin:dialog|save': '/home/omni/Downloads/users.csv' });
    await store.connect(spec);
    await store.selectTable(users);
    await store.exportData('csv');
    const lines = fake.fs.text('/home/omni/Downloads/users.csv').split('\n');
    expect(lines).toHaveLength(251);
    expect(lines.slice(0, 2)).toEqual(['id,name,meta', '1,user 1,"{""a"":[1,2]}"']);
    expect(lines.at(-1)).toBe('9007199254740993,big 993,');
    expect(fake.callsOf('plugin:dialog|save')[0].args.defaultPath).toBe('users.csv');
    expect(store.flashText).toBe('Dışa aktarıldı');
    store.tab = 'query';
    await store.exportData('sql');
    expect(store.flashText).toBe('Aktarılacak veri yok');
  });

  it('imports a file as one script and reloads', async () => {
    const { store } = await openStore({ 'plugin:dialog|open': '/home/omni/Documents/seed.sql' });
    fake.fs.write('/home/omni/Documents/seed.sql', 'INSERT INTO a VALUES (1);\nINSERT INTO a VALUES (\'ç\');\n');
    await store.connect(spec);
    await store.importSql();
    expect(model.state.scripts).toEqual(["INSERT INTO a VALUES (1);\nINSERT INTO a VALUES ('ç');\n"]);
    expect(store.flashText).toBe('İçe aktarıldı (7 satır etkilendi)');
    expect(fake.callsOf('plugin:dialog|open')[0].args.filters).toEqual([{ name: 'SQL', extensions: ['sql'] }]);
  });

  // Each action started twice at once, as a double click or a second key
  // press does: the second start calls nothing.
  it.each([
    ['a saved connection picked twice', 'db_connect', async () => {}, (store) => store.connect(spec)],
    ['"Bağlantıyı kes" twice', 'db_close', (store) => store.connect(spec), (store) => store.disconnect()],
    [
      '"Kaydet" of the new-row dialog twice',
      'db_insert',
      async (store) => {
        await store.connect(spec);
        await store.selectTable(users);
        store.openInsert();
        store.rowDialog.fields.id = '500';
      },
      (store) => store.saveRow(),
    ],
    [
      'a row deleted twice',
      'db_delete',
      async (store) => {
        await store.connect(spec);
        await store.selectTable(users);
      },
      (store) => store.deleteRow(store.rows[0]),
    ],
    [
      'Ctrl+Enter while the statement runs',
      'db_query',
      async (store) => {
        await store.connect(spec);
        store.sql = 'select 1';
      },
      (store) => store.runSql(),
    ],
  ])('%s sends one %s', async (_, command, prepare, act) => {
    const { store } = await openStore();
    await prepare(store);
    await vi.waitFor(() => expect(store.connecting).toBe(false));
    const before = fake.callsOf(command).length;
    await Promise.all([act(store), act(store)]);
    expect(fake.callsOf(command).length - before).toBe(1);
    expect(model.state.sessions.size).toBe(command === 'db_close' ? 0 : 1);
  });

  it('deleting the only row of the last page shows the page before it', async () => {
    const { store } = await openStore({}, 201);
    await store.connect(spec);
    await store.selectTable(users);
    await store.goToPage(3);
    expect(store.rows).toHaveLength(1);
    await store.deleteRow(store.rows[0]);
    expect([store.page, store.pages, store.rows.length, store.total]).toEqual([2, 2, 100, 200]);
  });
});
