// @vitest-environment node
// The big-integer rules in Chromium, whose JSON.parse gives the reviver the
// source text: the injected bridge and the page's own parser and writer.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { READS, WRITES } from './bigint.cases.js';

const { chromium } = createRequire(import.meta.url)('playwright-core');
const here = path.dirname(new URL(import.meta.url).pathname);
const injected = /R"JS\(([\s\S]*?)\)JS"/.exec(readFileSync(path.join(here, '../../../src/host/bridge_script.cpp'), 'utf8'))[1];
const moduleUrl = (file) => 'data:text/javascript,' + encodeURIComponent(readFileSync(path.join(here, file), 'utf8'));

// BigInt as {bigint: digits}, so values cross page.evaluate as plain JSON.
const tagged = (v) => JSON.stringify(v, (k, x) => (typeof x === 'bigint' ? { bigint: String(x) } : x));

let browser;
let page;
beforeAll(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
  page = await browser.newPage();
  await page.goto('about:blank');
}, 30000);
afterAll(() => browser && browser.close());

it('reads and writes the cases exactly, through the reviver source text', async () => {
  const result = await page.evaluate(
    async ({ injected, bridgeUrl, jsonTextUrl, reads, writes }) => {
      const untag = (text) => JSON.parse(text, (k, x) => (x && typeof x === 'object' && 'bigint' in x ? BigInt(x.bigint) : x));
      const tag = (v) => JSON.stringify(v, (k, x) => (typeof x === 'bigint' ? { bigint: String(x) } : x));
      let answer = '';
      const sent = [];
      window.fetch = async (url, init) => (sent.push(init.body), new Response(answer, { headers: { 'content-type': 'application/json' } }));
      new Function(injected.replace('{ORIGIN}', 'location.origin').replace('{CONFIG}', '{}'))();
      const load = new Function('url', 'return import(url)');
      const { parseJson } = await load(bridgeUrl);
      const { jsonText } = await load(jsonTextUrl);
      const out = { source: JSON.parse('0', (k, v, c) => c?.source === '0'), page: [], injected: [], pageWrites: [], injectedWrites: [] };
      for (const [text] of reads) {
        out.page.push(tag(parseJson(text)));
        answer = text;
        out.injected.push(tag(await window.__OMNIDESK__.invoke('x', {})));
      }
      answer = 'null';
      for (const [value] of writes) {
        out.pageWrites.push(jsonText(untag(value)));
        await window.__OMNIDESK__.invoke('x', untag(value));
        out.injectedWrites.push(sent.at(-1));
      }
      return out;
    },
    {
      injected,
      bridgeUrl: moduleUrl('bridge.js'),
      jsonTextUrl: moduleUrl('../jsonText.js'),
      reads: READS.map(([text, value]) => [text, tagged(value)]),
      writes: WRITES.map(([value, text]) => [tagged(value), text]),
    },
  );
  expect(result.source).toBe(true);
  expect(result.page).toEqual(READS.map(([, value]) => tagged(value)));
  expect(result.injected).toEqual(READS.map(([, value]) => tagged(value)));
  expect(result.pageWrites).toEqual(WRITES.map(([, text]) => text));
  expect(result.injectedWrites).toEqual(WRITES.map(([, text]) => text));
}, 30000);
