import { describe, expect, it } from 'vitest';
import { buildKeyTree, dbIndex, isJsonContainer, relayoutJson, replyText, rescansAfter, splitConsoleLine } from './keys.js';

describe('key tree', () => {
  it('makes user a folder that is also a key, children in scanned order', () => {
    expect(buildKeyTree(['user', 'user:1', 'user:2'])).toEqual([
      { name: 'user', fullKey: 'user', children: [{ name: '1', fullKey: 'user:1', children: [] }, { name: '2', fullKey: 'user:2', children: [] }] },
    ]);
  });

  it('counts empty segments', () => {
    expect(buildKeyTree(['a::b'])).toEqual([{ name: 'a', children: [{ name: '', children: [{ name: 'b', fullKey: 'a::b', children: [] }] }] }]);
  });
});

describe('console line', () => {
  it.each([
    ['SET k "a b"', ['SET', 'k', 'a b']],
    ["SET k 'x y' z", ['SET', 'k', 'x y', 'z']],
    ['GET "', ['GET', '']],
    ['ECHO a"b"c', ['ECHO', 'a"b"c']],
    ['SET k ""', ['SET', 'k', '']],
    ['  HGETALL   h  ', ['HGETALL', 'h']],
  ])('%s', (line, args) => {
    expect(splitConsoleLine(line)).toEqual(args);
  });

  it.each([
    ['SETEX k 10 v', true],
    ['set k v', true],
    ['HSETNX h f v', true],
    ['FlushAll', true],
    ['GET k', false],
    ['LRANGE l 0 -1', false],
  ])('%s rescans: %s', (line, yes) => {
    expect(rescansAfter(line)).toBe(yes);
  });

  it('shows replies: containers and null as JSON, big integers exact', () => {
    expect(replyText(null)).toBe('null');
    expect(replyText(['a', 1])).toBe('[\n  "a",\n  1\n]');
    expect(replyText(9007199254740993n)).toBe('9007199254740993');
    expect(replyText('OK')).toBe('OK');
  });
});

describe('database field', () => {
  it.each([
    [-3, 0],
    [2.7, 2],
    ['', 0],
    ['abc', 0],
    [300, 255],
    ['7', 7],
  ])('%j → %j', (value, index) => {
    expect(dbIndex(value)).toBe(index);
  });
});

describe('JSON layout keeps every value', () => {
  const text = '{"id":12345678901234567890,"f":1.10,"e":1E3,"s":"a\\u00e7\\"b, :{}","id":2,"z":[],"o":{},"n":[null,true]}';

  it('lays out with two spaces and minifies back byte for byte', () => {
    const wide = relayoutJson(text);
    expect(wide).toBe(
      [
        '{',
        '  "id": 12345678901234567890,',
        '  "f": 1.10,',
        '  "e": 1E3,',
        '  "s": "a\\u00e7\\"b, :{}",',
        '  "id": 2,',
        '  "z": [],',
        '  "o": {},',
        '  "n": [',
        '    null,',
        '    true',
        '  ]',
        '}',
      ].join('\n'),
    );
    expect(relayoutJson(wide, 0)).toBe(text);
    expect(relayoutJson(' [ 1 ,\n\t2 ] ', 0)).toBe('[1,2]');
  });

  it.each([
    ['[1,2]', true],
    ['{"a":1}', true],
    ['42', false],
    ['"x"', false],
    ['null', false],
    ['{bad', false],
  ])('%s is an object or array: %s', (value, yes) => {
    expect(isJsonContainer(value)).toBe(yes);
  });
});
