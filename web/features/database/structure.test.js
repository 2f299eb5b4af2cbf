import { describe, expect, it } from 'vitest';
import { alterStatements, csvCell, csvText, insertText, matchingOptions, quoteIdent, scriptOf, severalStatements, sqlLiteral, cellText } from './structure.js';

const T = 'ALTER TABLE "public"."users"';
const col = (name, dataType, nullable = true, def = '') => ({
  name, dataType, nullable, default: def, isPk: false, _orig: { name, dataType, nullable, default: def },
});
const alter = (rows, newName = 'users') => alterStatements({ schema: 'public', table: 'users', newName, rows });

describe('ALTER builder', () => {
  it.each([
    ['nothing changed', [col('a', 'text')], []],
    ['only nullable', [{ ...col('a', 'text'), nullable: false }], [`${T} ALTER COLUMN "a" SET NOT NULL`]],
    ['nullable again', [{ ...col('a', 'text', false), nullable: true }], [`${T} ALTER COLUMN "a" DROP NOT NULL`]],
    [
      'rename and retype: TYPE under the loaded name, rename after',
      [{ ...col('a', 'text'), name: 'b', dataType: 'integer' }],
      [`${T} ALTER COLUMN "a" TYPE integer USING "a"::integer`, `${T} RENAME COLUMN "a" TO "b"`],
    ],
    ['a blank type is no change', [{ ...col('a', 'text'), dataType: '  ' }], []],
    ['a blank name is no rename', [{ ...col('a', 'text'), name: ' ' }], []],
    ['new default', [{ ...col('a', 'text'), default: 'now()' }], [`${T} ALTER COLUMN "a" SET DEFAULT now()`]],
    ['cleared default', [{ ...col('a', 'text', true, '0'), default: ' ' }], [`${T} ALTER COLUMN "a" DROP DEFAULT`]],
    ['dropped column, nothing else about it', [{ ...col('a', 'text'), nullable: false, _drop: true }], [`${T} DROP COLUMN "a"`]],
    [
      'new column with NOT NULL and default',
      [{ name: 'x"y', dataType: 'int', nullable: false, default: '0', isPk: false, _new: true }],
      [`${T} ADD COLUMN "x""y" int NOT NULL DEFAULT 0`],
    ],
    ['new column without a type is left out', [{ name: 'x', dataType: '', nullable: true, default: '', _new: true }], []],
  ])('%s', (_, rows, expected) => {
    expect(alter(rows)).toEqual(expected);
  });

  it('orders changes, drops, renames, additions, then the table rename', () => {
    const rows = [
      { ...col('a', 'text'), name: 'a2' },
      { ...col('b', 'text'), _drop: true },
      { ...col('c', 'text'), nullable: false },
      { name: 'd', dataType: 'text', nullable: true, default: '', _new: true },
    ];
    expect(alter(rows, 'people')).toEqual([
      `${T} ALTER COLUMN "c" SET NOT NULL`,
      `${T} DROP COLUMN "b"`,
      `${T} RENAME COLUMN "a" TO "a2"`,
      `${T} ADD COLUMN "d" text`,
      `${T} RENAME TO "people"`,
    ]);
    expect(scriptOf(['A', 'B'])).toBe('A;\nB;');
  });
});

describe('export values', () => {
  it.each([
    [null, '', 'NULL', 'NULL'],
    [undefined, '', 'NULL', 'NULL'],
    [42, '42', '42', '42'],
    [1.5, '1.5', '1.5', '1.5'],
    [9007199254740993n, '9007199254740993', '9007199254740993', '9007199254740993'],
    [true, 'true', 'TRUE', 'TRUE'],
    [false, 'false', 'FALSE', 'FALSE'],
    [{ a: 1, b: 18446744073709551615n }, '"{""a"":1,""b"":18446744073709551615}"', `'{"a":1,"b":18446744073709551615}'`, `'{"a":1,"b":18446744073709551615}'`],
    [[1, 'x'], '"[1,""x""]"', `'[1,"x"]'`, `'[1,"x"]'`],
    ['say "hi"', '"say ""hi"""', `'say "hi"'`, `'say "hi"'`],
    ['a,b', '"a,b"', "'a,b'", "'a,b'"],
    ['a\nb', '"a\nb"', "'a\nb'", "'a\nb'"],
    ['a\rb', '"a\rb"', "'a\rb'", "'a\rb'"],
    ["it's", "it's", "'it''s'", "'it''s'"],
    ['C:\\dir\\', 'C:\\dir\\', "'C:\\dir\\'", "'C:\\\\dir\\\\'"],
    ["\\'", "\\'", "'\\'''", "'\\\\'''"],
  ])('%s', (value, csv, pg, mysql) => {
    expect(csvCell(value)).toBe(csv);
    expect(sqlLiteral(value, 'postgresql')).toBe(pg);
    expect(sqlLiteral(value, 'mysql')).toBe(mysql);
  });

  it('cells show NULL, JSON text and exact big integers', () => {
    expect([null, undefined, { a: null }, 9007199254740993n, 'x'].map(cellText)).toEqual(['NULL', 'NULL', '{"a":null}', '9007199254740993', 'x']);
  });

  it('writes CSV lines without a final line feed and INSERTs quoted per engine', () => {
    const rows = [{ id: 1n, n: 'a"b' }, { id: 2, n: null }];
    expect(csvText(['id', 'n'], rows)).toBe('id,n\n1,"a""b"\n2,');
    const source = { schema: 'public', table: 'sorgu', columns: ['id', 'n'], rows };
    expect(insertText(source, 'postgresql')).toBe(
      `INSERT INTO "public"."sorgu" ("id", "n") VALUES (1, 'a"b');\nINSERT INTO "public"."sorgu" ("id", "n") VALUES (2, NULL);`,
    );
    expect(insertText({ ...source, rows: [rows[1]] }, 'mysql')).toBe('INSERT INTO `public`.`sorgu` (`id`, `n`) VALUES (2, NULL);');
    expect(quoteIdent('a"b')).toBe('"a""b"');
  });
});

describe('TypeSelect options', () => {
  const options = ['integer', 'bigint', 'text', 'text[]'];
  it.each([
    ['', options],
    ['  ', options],
    ['INT', ['integer', 'bigint']],
    [' text ', ['text', 'text[]']],
    ['zzz', []],
  ])('%j', (value, expected) => {
    expect(matchingOptions(options, value)).toEqual(expected);
  });
});

describe('severalStatements', () => {
  it.each([
    ['select 1', 'postgresql', false],
    ['select 1;', 'postgresql', false],
    ['select 1;  \n -- bitti\n /* son */ ;', 'postgresql', false],
    ['select 1; select 2', 'postgresql', true],
    ['insert into t values (1);\ninsert into t values (2);', 'mysql', true],
    ["select ';' , 'it''s; fine'", 'postgresql', false],
    ['select "a;b" from t', 'postgresql', false],
    ['select `a;b` from t', 'mysql', false],
    ["select 'a\\'; b'", 'mysql', false],
    ['select 1 -- ; select 2', 'postgresql', false],
    ['select 1 # ; select 2', 'mysql', false],
    ['select 1 /* ; select 2 */', 'postgresql', false],
    ['do $$ begin perform 1; end $$', 'postgresql', false],
    ['do $f$ begin perform 1; end $f$; select 1', 'postgresql', true],
    ['select 1; /* ', 'postgresql', false],
  ])('%j (%s) → %s', (text, dbType, several) => expect(severalStatements(text, dbType)).toBe(several));
});
