import { jsonText } from '../../core/jsonText.js';

// Statements and files the screen writes itself: identifier quoting, the
// designer's ALTER statements, the CSV and INSERT export and its source.

export const isMysql = (dbType) => dbType === 'mysql' || dbType === 'mariadb';

// "name" with inner double quotes doubled.
export const quoteIdent = (name) => `"${String(name).replaceAll('"', '""')}"`;
const quoteBacktick = (name) => `\`${String(name).replaceAll('`', '``')}\``;

// The identifier quoting of an engine: MySQL reads double quotes as strings.
export const quoterFor = (dbType) => (isMysql(dbType) ? quoteBacktick : quoteIdent);

// A value as the row editor and export show it: null or missing empty, an
// object or array its JSON text (big integers exact), else its plain text.
export function valueText(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return jsonText(value);
  return String(value);
}

// Whether `text` holds more than one statement: a ";" followed by anything
// but blanks, comments and further ";" outside quotes ('…', "…", `…`),
// comments (-- …, # … on MySQL, /* … */) and dollar quotes ($tag$…$tag$).
export function severalStatements(text, dbType) {
  const mysql = isMysql(dbType);
  let ended = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '-' && text[i + 1] === '-') i = endOf(text, '\n', i);
    else if (c === '#' && mysql) i = endOf(text, '\n', i);
    else if (c === '/' && text[i + 1] === '*') i = endOf(text, '*/', i + 2) + 1;
    else if (/\s/.test(c)) continue;
    else if (c === ';') ended = true;
    else if (ended) return true;
    else if (c === "'" || c === '"' || c === '`') i = quoteEnd(text, c, i, mysql);
    else if (c === '$' && !mysql) {
      const tag = /^\$[A-Za-z_]*\$/.exec(text.slice(i));
      if (tag) i = endOf(text, tag[0], i + tag[0].length) + tag[0].length - 1;
    }
  }
  return false;
}
const endOf = (text, end, from) => {
  const at = text.indexOf(end, from);
  return at < 0 ? text.length : at;
};
// The index of the quote that closes the one at `at` (doubled quotes, and on
// MySQL backslash escapes, stay inside).
function quoteEnd(text, quote, at, mysql) {
  for (let i = at + 1; i < text.length; i++) {
    if (mysql && text[i] === '\\') i++;
    else if (text[i] === quote) {
      if (text[i + 1] !== quote) return i;
      i++;
    }
  }
  return text.length;
}

// A grid cell's text: "NULL" for SQL NULL.
export const cellText = (value) => (value === null || value === undefined ? 'NULL' : valueText(value));

export function csvCell(value) {
  const text = valueText(value);
  return /["\n\r,]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

// A value as an SQL literal of the engine; MySQL also reads backslash
// escapes in strings, so they are doubled there first.
export function sqlLiteral(value, dbType) {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'number' || typeof value === 'bigint') return String(value);
  if (typeof value === 'boolean') return value ? 'TRUE' : 'FALSE';
  let text = valueText(value);
  if (isMysql(dbType)) text = text.replaceAll('\\', '\\\\');
  return `'${text.replaceAll("'", "''")}'`;
}

export function csvText(columns, rows) {
  return [columns.join(','), ...rows.map((row) => columns.map((c) => csvCell(row[c])).join(','))].join('\n');
}

export function insertText({ schema, table, columns, rows }, dbType) {
  const quote = quoterFor(dbType);
  const target = `${quote(schema)}.${quote(table)}`;
  const names = columns.map(quote).join(', ');
  return rows
    .map((row) => `INSERT INTO ${target} (${names}) VALUES (${columns.map((c) => sqlLiteral(row[c], dbType)).join(', ')});`)
    .join('\n');
}

// What an export writes: the whole selected table on the data tab, else the
// query result with columns, else null. `query(sql)` answers a QueryResult.
export async function exportSource({ tab, table, result, dbType, query }) {
  if (tab === 'data' && table) {
    const quote = quoterFor(dbType);
    const r = await query(`SELECT * FROM ${quote(table.schema)}.${quote(table.name)}`);
    return { base: table.name, schema: table.schema, table: table.name, columns: r.columns, rows: r.rows };
  }
  if (result && result.columns && result.columns.length) {
    return { base: 'sorgu', schema: 'public', table: 'sorgu', columns: result.columns, rows: result.rows };
  }
  return null;
}

const blank = (text) => !String(text ?? '').trim();

// The ALTER statements that turn the loaded table into the edited one, in
// the order they must run: changes of kept columns under their loaded names,
// drops, column renames, new columns, the table rename.
export function alterStatements({ schema, table, newName, rows }, quote = quoteIdent) {
  const at = `ALTER TABLE ${quote(schema)}.${quote(table)}`;
  const kept = rows.filter((r) => r._orig && !r._drop);
  const out = [];
  for (const r of kept) {
    const c = quote(r._orig.name);
    if (!blank(r.dataType) && r.dataType !== r._orig.dataType) {
      out.push(`${at} ALTER COLUMN ${c} TYPE ${r.dataType} USING ${c}::${r.dataType}`);
    }
    if (r.nullable !== r._orig.nullable) out.push(`${at} ALTER COLUMN ${c} ${r.nullable ? 'DROP' : 'SET'} NOT NULL`);
    if (r.default !== r._orig.default) {
      out.push(blank(r.default) ? `${at} ALTER COLUMN ${c} DROP DEFAULT` : `${at} ALTER COLUMN ${c} SET DEFAULT ${r.default}`);
    }
  }
  for (const r of rows) if (r._orig && r._drop) out.push(`${at} DROP COLUMN ${quote(r._orig.name)}`);
  for (const r of kept) {
    if (!blank(r.name) && r.name !== r._orig.name) out.push(`${at} RENAME COLUMN ${quote(r._orig.name)} TO ${quote(r.name)}`);
  }
  for (const r of rows) {
    if (!r._new || r._drop || blank(r.name) || blank(r.dataType)) continue;
    out.push(
      `${at} ADD COLUMN ${quote(r.name)} ${r.dataType}` + (r.nullable ? '' : ' NOT NULL') + (blank(r.default) ? '' : ` DEFAULT ${r.default}`),
    );
  }
  if (!blank(newName) && newName !== table) out.push(`${at} RENAME TO ${quote(newName)}`);
  return out;
}

export const scriptOf = (statements) => `${statements.join(';\n')};`;

export const MYSQL_TYPES = Object.freeze([
  'int', 'int auto_increment', 'bigint', 'tinyint', 'smallint', 'mediumint', 'decimal(10,2)', 'float', 'double', 'boolean',
  'varchar(255)', 'varchar(100)', 'text', 'mediumtext', 'longtext', 'char(1)', 'date', 'datetime', 'timestamp', 'time', 'year',
  'json', 'blob', 'longblob', 'enum(...)',
]);
export const POSTGRES_TYPES = Object.freeze([
  'smallint', 'integer', 'bigint', 'decimal', 'numeric', 'numeric(10,2)', 'real', 'double precision', 'money', 'smallserial',
  'serial', 'bigserial', 'text', 'varchar', 'varchar(50)', 'varchar(100)', 'varchar(255)', 'char(1)', 'citext', 'boolean', 'date',
  'time', 'timetz', 'timestamp', 'timestamptz', 'interval', 'uuid', 'json', 'jsonb', 'xml', 'bytea', 'inet', 'cidr', 'macaddr',
  'text[]', 'integer[]', 'uuid[]', 'jsonb[]', 'bit', 'varbit', 'tsvector', 'point',
]);
export const DEFAULT_SUGGESTIONS = Object.freeze([
  'gen_random_uuid()', 'now()', 'CURRENT_TIMESTAMP', 'CURRENT_DATE', 'CURRENT_TIME', 'true', 'false', '0', "''", 'null',
]);
export const typeSuggestions = (dbType) => (dbType === 'mysql' ? MYSQL_TYPES : POSTGRES_TYPES);

// The options a TypeSelect lists for the typed value, in their order.
export function matchingOptions(options, value) {
  const needle = String(value ?? '').trim().toLowerCase();
  return needle ? options.filter((o) => o.toLowerCase().includes(needle)) : [...options];
}
