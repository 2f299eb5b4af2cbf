// A small in-memory SQL server for tests, answering the db_ commands through
// the fake bridge: "public"."users" (key id, `count` rows, the last two with
// keys beyond 2^53) and "sales"."users" (no key), plus a few fixed queries.

const COLUMNS = {
  'public.users': [
    { name: 'id', data_type: 'bigint', nullable: false, default: null, is_pk: true },
    { name: 'name', data_type: 'text', nullable: true, default: null, is_pk: false },
    { name: 'meta', data_type: 'jsonb', nullable: true, default: "'{}'::jsonb", is_pk: false },
  ],
  'sales.users': [
    { name: 'sku', data_type: 'text', nullable: false, default: null, is_pk: false },
    { name: 'qty', data_type: 'integer', nullable: true, default: '0', is_pk: false },
  ],
};

export function fakeDatabase({ count = 250 } = {}) {
  const users = Array.from({ length: count - 2 }, (_, i) => ({ id: i + 1, name: `user ${i + 1}`, meta: i === 0 ? { a: [1, 2] } : null }));
  users.push({ id: 9007199254740992n, name: 'big 992', meta: null }, { id: 9007199254740993n, name: 'big 993', meta: null });
  const state = {
    sessions: new Set(),
    tables: { 'public.users': users, 'sales.users': [{ sku: 'a,b', qty: 2 }] },
    scripts: [],
    queries: [],
  };
  const session = ({ sessionId }) => {
    if (!state.sessions.has(sessionId)) throw 'Veritabanı oturumu bulunamadı';
  };
  const table = (args) => {
    session(args);
    const rows = state.tables[`${args.schema}.${args.table}`];
    if (!rows) throw `relation "${args.schema}.${args.table}" does not exist`;
    return rows;
  };
  const matches = (pk) => (row) => Object.keys(pk).length > 0 && Object.entries(pk).every(([k, v]) => row[k] === v);
  const completionRows = Object.entries(COLUMNS).flatMap(([key, cols]) => {
    const [table_schema, table_name] = key.split('.');
    return cols.map((c) => ({ table_schema, table_name, column_name: c.name }));
  });
  const result = (columns, rows) => ({ columns, rows, affected: null, total: null });

  const commands = {
    db_connect: (args) => {
      if (args.dbType === 'sqlserver') throw 'SQL Server henüz desteklenmiyor (yakında)';
      if (args.password === 'yanlış') throw 'Bağlantı hatası: password authentication failed for user "ayse"';
      state.sessions.add(args.sessionId);
      return null;
    },
    db_close: ({ sessionId }) => (state.sessions.delete(sessionId), null),
    db_tables: (args) => (session(args), Object.keys(state.tables).map((k) => ({ schema: k.split('.')[0], name: k.split('.')[1] }))),
    db_schemas: (args) => (session(args), ['public', 'sales']),
    db_columns: (args) => (table(args), COLUMNS[`${args.schema}.${args.table}`]),
    db_table_rows: (args) => {
      const rows = table(args);
      return { columns: COLUMNS[`${args.schema}.${args.table}`].map((c) => c.name), rows: rows.slice(args.offset, args.offset + args.limit), affected: null, total: rows.length };
    },
    db_insert: (args) => (table(args).push({ ...args.values }), 1),
    db_update: (args) => {
      if (!Object.keys(args.pk).length) throw 'Birincil anahtar yok (güncelleme güvenli değil)';
      const hit = table(args).filter(matches(args.pk));
      hit.forEach((row) => Object.assign(row, args.values));
      return hit.length;
    },
    db_delete: (args) => {
      if (!Object.keys(args.pk).length) throw 'Birincil anahtar yok (silme güvenli değil)';
      const rows = table(args);
      const keep = rows.filter((r) => !matches(args.pk)(r));
      const count = rows.length - keep.length;
      rows.splice(0, rows.length, ...keep);
      return count;
    },
    db_query: (args) => {
      session(args);
      const sql = args.sql;
      state.queries.push(sql);
      if (sql.includes('information_schema.columns')) return result(['table_schema', 'table_name', 'column_name'], completionRows);
      if (sql.includes('pg_database')) return result(['datname'], [{ datname: 'app' }, { datname: 'demo' }, { datname: 'other' }]);
      if (sql.includes('information_schema.schemata')) return result(['schema_name'], [{ schema_name: 'app' }, { schema_name: 'other' }]);
      const star = /^SELECT \* FROM ["`](\w+)["`]\.["`](\w+)["`]$/.exec(sql);
      if (star) return result(COLUMNS[`${star[1]}.${star[2]}`].map((c) => c.name), state.tables[`${star[1]}.${star[2]}`]);
      if (/^select 1/i.test(sql.trim())) return result(['?column?'], [{ '?column?': 1 }]);
      if (/^update/i.test(sql.trim())) return { columns: [], rows: [], affected: 3, total: null };
      const made = /^create table (\w+)\.(\w+)/i.exec(sql.trim());
      if (made) return (state.tables[`${made[1]}.${made[2]}`] = []), { columns: [], rows: [], affected: 0, total: null };
      throw `syntax error at or near "${sql.trim().split(/\s+/)[0]}"`;
    },
    db_run_script: (args) => (session(args), state.scripts.push(args.sql), 7),
    db_create_table: (args) => (session(args), (state.tables[`${args.schema}.${args.table}`] = []), null),
    db_create_schema: (args) => (session(args), null),
    db_create_database: (args) => (session(args), null),
    db_drop_table: (args) => (table(args), delete state.tables[`${args.schema}.${args.table}`], null),
    db_drop_schema: (args) => (session(args), null),
  };
  return { commands, state };
}
