import { invoke } from '../../core/native/bridge.js';
import { openDialog, saveDialog } from '../../core/native/dialog.js';
import { readFile, writeFile } from '../../core/native/fs.js';
import { numberOr } from '../ssh/sshApi.js';

// The database area's native side: the SQL commands of one session and the
// file choosers and file access of export and import.

export { errorText } from '../../core/native/bridge.js';

// The commands of the session `sessionId`; every call carries it.
export function dbApi(sessionId) {
  const call = (cmd, args = {}) => invoke(cmd, { sessionId, ...args });
  return {
    connect: (spec) =>
      call('db_connect', {
        dbType: spec.dbType || 'postgresql',
        host: spec.host,
        port: numberOr(spec.port, 5432),
        database: spec.database,
        username: spec.username,
        password: spec.password || null,
      }),
    tables: () => call('db_tables'),
    columns: (schema, table) => call('db_columns', { schema, table }),
    query: (sql) => call('db_query', { sql }),
    tableRows: (schema, table, limit, offset) => call('db_table_rows', { schema, table, limit, offset }),
    // insert, update and del answer the number of rows affected.
    insert: (schema, table, values) => call('db_insert', { schema, table, values }),
    update: (schema, table, pk, values) => call('db_update', { schema, table, pk, values }),
    del: (schema, table, pk) => call('db_delete', { schema, table, pk }),
    close: () => call('db_close'),
    schemas: () => call('db_schemas'),
    createDatabase: (name) => call('db_create_database', { name }),
    createSchema: (name) => call('db_create_schema', { name }),
    createTable: (schema, table, columns) => call('db_create_table', { schema, table, columns }),
    dropTable: (schema, table) => call('db_drop_table', { schema, table }),
    dropSchema: (name, cascade) => call('db_drop_schema', { name, cascade }),
    runScript: (sql) => call('db_run_script', { sql }),
  };
}

// The path the user chose to save `fileName` under, or null.
export const chooseExportPath = (fileName) => saveDialog({ defaultPath: fileName });

// The SQL file the user chose to import, or null.
export async function chooseImportFile() {
  const answer = await openDialog({ filters: [{ name: 'SQL', extensions: ['sql'] }] });
  return Array.isArray(answer) ? answer[0] || null : answer;
}

export const writeText = (path, text) => writeFile(path, new TextEncoder().encode(text));

export async function readText(path) {
  return new TextDecoder().decode(new Uint8Array(await readFile(path)));
}
