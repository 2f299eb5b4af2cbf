import { computed, reactive, ref, shallowRef } from 'vue';
import { defineStore } from 'pinia';
import { useFlash } from '../../core/flash.js';
import { isNativeShell } from '../../core/platform.js';
import { useServerSession } from '../../core/serverSession.js';
import { chooseExportPath, chooseImportFile, dbApi, errorText, readText, writeText } from './databaseNative.js';
import { csvText, exportSource, insertText, isMysql, severalStatements, valueText } from './structure.js';
import { useBusy } from '../../core/busy.js';

export const PAGE_SIZE = 100;
export const DEFAULT_PORTS = { postgresql: 5432, mysql: 3306, sqlserver: 1433 };
export const defaultPort = (dbType) => DEFAULT_PORTS[dbType] || 5432;

const COMPLETION_SQL =
  "SELECT table_schema, table_name, column_name FROM information_schema.columns WHERE table_schema NOT IN ('pg_catalog','information_schema') ORDER BY table_schema, table_name, ordinal_position";
const DATABASES_SQL = {
  mysql:
    "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN ('information_schema','mysql','performance_schema','sys') ORDER BY schema_name",
  other: 'SELECT datname FROM pg_database WHERE datistemplate=false ORDER BY datname',
};

// Table name and "schema.table" → column names in order; a name found in
// several schemas collects the columns of all of them.
export function completionMap(rows) {
  const map = {};
  const add = (key, column) => (map[key] ||= []).push(column);
  for (const r of rows) {
    add(String(r.table_name), String(r.column_name));
    add(`${r.table_schema}.${r.table_name}`, String(r.column_name));
  }
  return map;
}

// Whether a statement may add, drop or rename tables or schemas, so that the
// side list must be loaded again after it (leading comments skipped).
export const changesStructure = (text) =>
  /^(create|drop|alter|rename)\b/i.test(text.replace(/^(\s+|--[^\n]*(\n|$)|\/\*[\s\S]*?\*\/)*/, ''));

export const pageCount = (total) => Math.max(1, Math.ceil(total / PAGE_SIZE));
// The pager's "{first}–{last} / {total}".
export const pageRange = (page, total) => `${(page - 1) * PAGE_SIZE + 1}–${Math.min(page * PAGE_SIZE, total)} / ${total}`;

// The one open SQL connection of the database screen and what it shows.
export const useDatabaseStore = defineStore('database', () => {
  const { text: flashText, failed: flashFailed, flash, fail, clear: clearFlash } = useFlash(2800, { keepErrors: true });
  const busy = useBusy();
  const spec = ref(null);
  const tables = ref([]);
  const selected = ref(null);
  const columns = ref([]);
  const rows = shallowRef([]);
  const total = ref(0);
  const page = ref(1);
  const loading = ref(false);
  const tab = ref('data');
  const sql = ref('');
  const completion = shallowRef({});
  const result = shallowRef(null);
  const queryError = ref('');
  const running = computed(() => busy.is('query'));
  const schemas = ref(['public']);
  const databases = ref([]);
  const rowDialog = reactive({ open: false, mode: 'insert', fields: {}, loaded: {}, pk: {} });

  const session = useServerSession({
    job: { id: 'db-session', label: 'Veritabanı', path: '/server/database', icon: 'pi pi-database' },
    open: (id, target) => dbApi(id).connect(target),
    close: (id) => dbApi(id).close(),
    flash: fail,
    clearFlash,
    cleared() {
      tables.value = [];
      selected.value = null;
      columns.value = [];
      rows.value = [];
      total.value = 0;
      result.value = null;
    },
  });
  const { sessionId, connected, connecting, listMode, title, host, disconnect } = session;

  const api = () => dbApi(sessionId.value);
  const pkColumns = computed(() => columns.value.filter((c) => c.is_pk));
  const hasPk = computed(() => pkColumns.value.length > 0);
  const pages = computed(() => pageCount(total.value));
  const dbType = computed(() => spec.value?.dbType || 'postgresql');

  function connect(target) {
    if (!isNativeShell) return fail('Veritabanı sadece masaüstünde');
    if (!target.host?.trim() || !target.database?.trim() || !target.username?.trim()) {
      return fail('Host, veritabanı ve kullanıcı gerekli');
    }
    return session.connect(target, target.name || `${target.database}@${target.host}`, firstLoads);
  }

  async function firstLoads(target) {
    spec.value = { ...target };
    await loadTables();
    loadCompletion();
    loadSchemas();
    loadDatabases();
  }

  // The connection an earlier page left open comes back as it was.
  const takeUp = () =>
    session.takeUp(
      'databases',
      ({ dbType, host: h, port, database, username }) => ({ spec: { dbType, host: h, port, database, username }, name: `${database}@${h}` }),
      firstLoads,
    );

  async function switchDatabase(database) {
    if (!spec.value || database === spec.value.database) return;
    const next = { ...spec.value, database };
    delete next.name;
    await disconnect();
    await connect(next);
  }

  async function loadTables() {
    try {
      tables.value = await api().tables();
    } catch (e) {
      fail(errorText(e));
    }
  }

  async function loadSchemas() {
    try {
      schemas.value = await api().schemas();
    } catch {
      schemas.value = ['public'];
    }
  }

  async function loadDatabases() {
    try {
      const r = await api().query(isMysql(dbType.value) ? DATABASES_SQL.mysql : DATABASES_SQL.other);
      databases.value = r.rows.map((row) => String(row.datname ?? row.schema_name));
    } catch {
      databases.value = [];
    }
  }

  async function loadCompletion() {
    try {
      completion.value = completionMap((await api().query(COMPLETION_SQL)).rows);
    } catch {
      // the editor keeps the names it had
    }
  }

  async function selectTable(table) {
    listMode.value = false;
    selected.value = table;
    rows.value = [];
    page.value = 1;
    tab.value = 'data';
    if (!sessionId.value) return;
    loading.value = true;
    try {
      columns.value = await api().columns(table.schema, table.name);
      await loadRows();
    } catch (e) {
      fail(errorText(e));
    } finally {
      loading.value = false;
    }
  }

  async function loadRows() {
    if (!sessionId.value || !selected.value) return;
    loading.value = true;
    try {
      const r = await api().tableRows(selected.value.schema, selected.value.name, PAGE_SIZE, (page.value - 1) * PAGE_SIZE);
      rows.value = r.rows;
      total.value = r.total === null || r.total === undefined ? r.rows.length : Number(r.total);
      // The page's last rows are gone (deleted here or elsewhere): show the
      // last page that still has rows.
      const last = pageCount(total.value);
      if (!r.rows.length && page.value > last) {
        page.value = last;
        await loadRows();
      }
    } catch (e) {
      fail(errorText(e));
    } finally {
      loading.value = false;
    }
  }

  function goToPage(n) {
    page.value = Math.min(Math.max(1, n), pages.value);
    return loadRows();
  }

  // The key columns' values of a row as they came, big integers included.
  const pkOf = (row) => Object.fromEntries(pkColumns.value.map((c) => [c.name, row[c.name] ?? null]));

  function openInsert() {
    Object.assign(rowDialog, { open: true, mode: 'insert', fields: Object.fromEntries(columns.value.map((c) => [c.name, ''])), loaded: {}, pk: {} });
  }

  function openEdit(row) {
    if (!hasPk.value) return fail('Bu tabloda birincil anahtar yok — düzenlenemez');
    const fields = Object.fromEntries(columns.value.map((c) => [c.name, valueText(row[c.name])]));
    Object.assign(rowDialog, { open: true, mode: 'update', fields, loaded: { ...fields }, pk: pkOf(row) });
  }

  // A write that matched no row means the page showed a row that is gone
  // or changed: say so and show the table as it is now.
  async function rowMissing(count, counted) {
    if (!counted || Number(count) !== 0) return false;
    fail('Satır bulunamadı; tablo yenilendi');
    await loadRows();
    return true;
  }

  const saveRow = busy.guard('row', async () => {
    const { schema, name } = selected.value;
    const cols = columns.value;
    try {
      if (rowDialog.mode === 'insert') {
        const values = Object.fromEntries(cols.filter((c) => rowDialog.fields[c.name] !== '').map((c) => [c.name, rowDialog.fields[c.name]]));
        if (!Object.keys(values).length) return fail('En az bir alan gir');
        await api().insert(schema, name, values);
        flash('Satır eklendi');
      } else {
        const changed = cols.filter((c) => !c.is_pk && rowDialog.fields[c.name] !== rowDialog.loaded[c.name]);
        if (!changed.length) {
          rowDialog.open = false;
          return flash('Değişiklik yok');
        }
        const values = Object.fromEntries(changed.map((c) => [c.name, rowDialog.fields[c.name] === '' ? null : rowDialog.fields[c.name]]));
        const count = await api().update(schema, name, rowDialog.pk, values);
        // MySQL counts changed rows only, so 0 there may be a row already equal.
        if (await rowMissing(count, !isMysql(dbType.value))) return (rowDialog.open = false);
        flash('Satır güncellendi');
      }
      rowDialog.open = false;
      await loadRows();
    } catch (e) {
      fail(errorText(e));
    }
  });

  const deleteRow = busy.guard('row', async (row) => {
    try {
      const count = await api().del(selected.value.schema, selected.value.name, pkOf(row));
      if (await rowMissing(count, true)) return;
      flash('Silindi');
      await loadRows();
    } catch (e) {
      fail(errorText(e));
    }
  });

  // One statement at a time (the server takes one per run); a file of
  // several goes through "İçe Aktar".
  const runSql = busy.guard('query', async () => {
    if (!sessionId.value || !sql.value.trim()) return;
    queryError.value = '';
    result.value = null;
    if (severalStatements(sql.value, dbType.value)) {
      queryError.value = 'Tek seferde bir ifade çalıştırılır: ifadeleri tek tek çalıştır ya da SQL dosyası olarak “İçe Aktar” ile çalıştır';
      return;
    }
    try {
      const text = sql.value;
      const r = await api().query(text);
      result.value = r;
      if (r.affected !== null && r.affected !== undefined) flash(`${r.affected} satır etkilendi`);
      else clearFlash();
      if (changesStructure(text)) {
        await loadTables();
        loadSchemas();
        loadCompletion();
      }
    } catch (e) {
      queryError.value = errorText(e);
    }
  });

  // kind "csv" or "sql": the whole selected table on the data tab, else the query result.
  const exportData = busy.guard('export', async (kind) => {
    try {
      const source = await exportSource({ tab: tab.value, table: selected.value, result: result.value, dbType: dbType.value, query: api().query });
      if (!source) return fail('Aktarılacak veri yok');
      const text = kind === 'csv' ? csvText(source.columns, source.rows) : insertText(source, dbType.value);
      const path = await chooseExportPath(`${source.base}.${kind}`);
      if (!path) return;
      await writeText(path, text);
      flash('Dışa aktarıldı');
    } catch (e) {
      fail(errorText(e));
    }
  });

  // Runs a chosen SQL file as one script.
  const importSql = busy.guard('import', async () => {
    if (!sessionId.value) return;
    try {
      const path = await chooseImportFile();
      if (!path) return;
      const count = await api().runScript(await readText(path));
      flash(`İçe aktarıldı (${count} satır etkilendi)`);
      await loadTables();
      await loadSchemas();
      if (selected.value) await loadRows();
    } catch (e) {
      fail(errorText(e));
    }
  });

  return {
    flashText, flashFailed, flash, fail, sessionId, connected, connecting, listMode, title, host, spec, tables, selected, columns, rows, total, page,
    busy, loading, tab, sql, completion, result, queryError, running, schemas, databases, rowDialog, pkColumns, hasPk, pages, dbType,
    api, connect, disconnect, takeUp, switchDatabase, loadTables, loadSchemas, loadDatabases, loadCompletion, selectTable, loadRows,
    goToPage, openInsert, openEdit, saveRow, deleteRow, runSql, exportData, importSql,
  };
});
