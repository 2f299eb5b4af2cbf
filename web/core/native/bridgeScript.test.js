import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { READS, WRITES } from './bigint.cases.js';

// The script the host injects into the window, run here with a stand-in for
// its IPC endpoint: it must read and write the same texts as the page's own.
describe('the injected bridge', () => {
  const source = readFileSync(path.resolve(__dirname, '../../../src/host/bridge_script.cpp'), 'utf8');
  const script = /R"JS\(([\s\S]*?)\)JS"/.exec(source)[1];
  let answer = '';
  const sent = [];
  globalThis.fetch = async (url, init) => {
    sent.push(init.body);
    return new Response(answer, { headers: { 'content-type': 'application/json' } });
  };
  new Function(script.replace('{ORIGIN}', JSON.stringify(location.origin)).replace('{CONFIG}', '{}'))();

  it.each(READS)('answers %s as the page reads it', async (text, value) => {
    answer = text;
    expect(await window.__OMNIDESK__.invoke('db_query', {})).toEqual(value);
  });

  it.each(WRITES)('sends %s as the host reads it', async (value, text) => {
    answer = 'null';
    await window.__OMNIDESK__.invoke('db_update', value);
    expect(sent.at(-1)).toBe(text);
  });

  it('delivers event payloads from their JSON text', async () => {
    const seen = [];
    await window.__OMNIDESK__.listen('db://row', (e) => seen.push(e.payload));
    window.__OMNIDESK__.__deliver([['db://row', '{"id":9007199254740993}'], ['other', '1'], ['db://row', '[1]']]);
    expect(seen).toEqual([{ id: 9007199254740993n }, [1]]);
  });
});
