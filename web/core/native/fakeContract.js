// The fake bridge's check of a call against the contract (commands.json):
// the refusal the host would give, in its own words, or null when the call
// fits its row. Arguments arrive as the host would read them (JSON values,
// big integers as BigInt). Stricter than the host in one way: a key that no
// row declares is refused, so a misspelt optional key fails a test too.
import contract from './commands.json';

const rows = new Map([...contract.commands, ...contract.services].map((row) => [row.name, row]));

export const knows = (name) => rows.has(name);

export function refusal(name, args) {
  const row = rows.get(name);
  const service = name.startsWith('plugin:');
  if (!row) return service ? `${name} not allowed` : `Command ${name} not found`;
  if (row.rawBody) return isBytes(args) ? null : `invalid args for \`${name}\`: expected the body bytes`;
  return service ? serviceRefusal(row, args) : commandRefusal(row, args);
}

export const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
const isMap = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const given = (args, key) => (isMap(args) && Object.hasOwn(args, key) ? args[key] : undefined);
const unknownKey = (row, args) => (isMap(args) ? Object.keys(args).find((k) => !row.args.some((a) => a.key === k)) : undefined);

// The router: declared keys in order, then (the fake alone) undeclared ones.
function commandRefusal(row, args) {
  const wrap = (key, cause) => `invalid args \`${key}\` for command \`${row.name}\`: ${cause}`;
  for (const a of row.args) {
    const v = given(args, a.key);
    if (v === null && a.optional) continue;
    if (v === undefined) {
      if (a.optional) continue;
      return wrap(a.key, `command ${row.name} missing required key ${a.key}`);
    }
    const cause = argError(a, v);
    if (cause) return wrap(a.key, cause);
  }
  const extra = unknownKey(row, args);
  return extra === undefined ? null : wrap(extra, `unknown key ${extra}`);
}

const I64 = [-(2n ** 63n), 2n ** 63n - 1n];
const RANGES = { integer: ['i64', ...I64], u16: ['u16', 0n, 65535n], u32: ['u32', 0n, 2n ** 32n - 1n] };

function argError(a, v) {
  switch (a.type) {
    case 'text':
      return typeof v === 'string' ? null : mismatch(v, 'a string');
    case 'boolean':
      return typeof v === 'boolean' ? null : mismatch(v, 'a boolean');
    case 'integer':
    case 'u16':
    case 'u32':
      return integerError(v, ...RANGES[a.type]);
    case 'number':
      return typeof v === 'number' || typeof v === 'bigint' ? null : mismatch(v, 'f32');
    case 'any':
      return null;
    case 'text_list':
      return listError(v, (x) => (typeof x === 'string' ? null : mismatch(x, 'a string')));
    case 'integer_list':
      return listError(v, (x) => integerError(x, ...RANGES.integer));
    case 'column_map':
      return isMap(v) ? null : mismatch(v, 'a map');
    case 'record': {
      const record = (x) => (x !== null && typeof x === 'object' ? null : mismatch(x, `struct ${a.record}`));
      return a.list ? listError(v, record) : record(v);
    }
    default:
      return `unknown argument type ${a.type}`;
  }
}

function listError(v, each) {
  if (!Array.isArray(v)) return mismatch(v, 'a sequence');
  for (const x of v) {
    const e = each(x);
    if (e) return e;
  }
  return null;
}

// The JSON reader keeps integers within 64 bits as integers, larger ones as floats.
const integerKind = (v) =>
  (typeof v === 'bigint' || Number.isInteger(v)) && BigInt(v) >= I64[0] && BigInt(v) < 2n ** 64n;

function integerError(v, name, min, max) {
  if (!integerKind(v)) return mismatch(v, name);
  const n = BigInt(v);
  return n < min || n > max ? `invalid value: integer \`${n}\`, expected ${name}` : null;
}

function mismatch(v, expected) {
  return `invalid type: ${found(v)}, expected ${expected}`;
}

function found(v) {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return `boolean \`${v}\``;
  if (typeof v === 'string') return `string ${JSON.stringify(v)}`;
  if (Array.isArray(v)) return 'sequence';
  if (typeof v === 'object') return 'map';
  if (integerKind(v)) return `integer \`${BigInt(v)}\``;
  return `floating point \`${plainNumber(Number(v))}\``;
}

// Shortest round-trip digits, never in exponent form (1e21 as 1 and 21 zeros).
function plainNumber(v) {
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(String(v));
  if (!m) return String(v);
  const digits = m[2] + (m[3] || '');
  const exp = Number(m[4]);
  if (exp < 0) return `${m[1]}0.${'0'.repeat(-exp - 1)}${digits}`;
  return m[1] + digits.padEnd(exp + 1, '0');
}

// The page services: "invalid args `key`: expected …", as the host's readers say it.
const EXPECTED = {
  text: 'a string',
  boolean: 'a boolean',
  integer: 'an integer',
  number: 'a number',
  any: 'a value',
  list: 'a sequence',
  text_list: 'a sequence of strings',
  map: 'a map',
};
const FITS = {
  text: (v) => typeof v === 'string',
  boolean: (v) => typeof v === 'boolean',
  integer: integerKind,
  number: (v) => typeof v === 'number' || typeof v === 'bigint',
  any: () => true,
  list: Array.isArray,
  text_list: (v) => Array.isArray(v) && v.every((x) => typeof x === 'string'),
  map: isMap,
};

function serviceRefusal(row, args) {
  for (const a of row.args) {
    const v = given(args, a.key);
    if (v == null ? !a.optional : !FITS[a.type](v)) return `invalid args \`${a.key}\`: expected ${EXPECTED[a.type]}`;
  }
  const extra = unknownKey(row, args);
  return extra === undefined ? null : `invalid args \`${extra}\`: unknown key`;
}
