import { describe, expect, it } from 'vitest';
import { jsonText } from '../jsonText.js';
import { parseJson } from './bridge.js';
import { installFakeNative } from './fake.js';
import { READS, WRITES } from './bigint.cases.js';

describe('exact big integers', () => {
  it.each(READS)('parseJson(%s)', (text, value) => {
    expect(parseJson(text)).toEqual(value);
  });

  it.each(WRITES)('jsonText(%s)', (value, text) => {
    expect(jsonText(value)).toBe(text);
  });

  it('jsonText writes nothing for undefined and indents on request', () => {
    expect(jsonText(undefined)).toBeUndefined();
    expect(jsonText({ id: 9007199254740993n }, 1)).toBe('{\n "id": 9007199254740993\n}');
  });

  it('a database key goes through the fake both ways exactly', async () => {
    const fake = installFakeNative({ commands: { db_query: { rows: [[9007199254740993n, 'a']] } } });
    fake.on('db_update', ({ pk }) => ({ updated: pk.id }));
    const { rows } = await window.__OMNIDESK__.invoke('db_query', { sessionId: 's', sql: 'select' });
    expect(rows[0][0]).toBe(9007199254740993n);
    const answer = await window.__OMNIDESK__.invoke('db_update', { sessionId: 's', schema: 'p', table: 't', pk: { id: rows[0][0] }, values: {} });
    expect(answer).toEqual({ updated: 9007199254740993n });
    const seen = [];
    await window.__OMNIDESK__.listen('redis://reply', (e) => seen.push(e.payload));
    fake.emit('redis://reply', { value: 2n ** 63n - 1n, small: 5n });
    expect(seen).toEqual([{ value: 9223372036854775807n, small: 5 }]);
    fake.uninstall();
  });
});
