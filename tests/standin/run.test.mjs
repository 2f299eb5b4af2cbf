// scripts/run --standin: every outside address the program reads from its
// environment points at the stand-in on loopback, and the stand-in answers
// the network tools' resolver and address-information requests there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStandin } from './support.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

// The names of the "OMNIDESK_…_URL" and "OMNIDESK_…_ORIGIN" settings that the
// program's own sources (not its tests) read.
function addressSettings() {
  const names = new Set();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const file = path.join(dir, name);
      if (statSync(file).isDirectory()) walk(file);
      else if (/\.(cpp|h)$/.test(name) && !/_test|test_util|test_support|standin_fixture/.test(name))
        for (const m of readFileSync(file, 'utf8').matchAll(/"(OMNIDESK_[A-Z_]*_(?:URL|ORIGIN))"/g)) names.add(m[1]);
    }
  };
  walk(path.join(top, 'src'));
  return [...names].sort();
}

test('the stand-in run sets every address setting of the program to the stand-in, and the tools get their answers there', async () => {
  const origin = s.base;
  const out = execFileSync('bash', ['-c', '. "$1/scripts/standin-env" && export_standin_env "$2" && env', '_', top, origin], {
    encoding: 'utf8',
    env: { PATH: process.env.PATH },
  });
  const env = Object.fromEntries(out.split('\n').filter((l) => l.startsWith('OMNIDESK_')).map((l) => l.split(/=(.*)/s).slice(0, 2)));
  const names = addressSettings();
  assert.ok(names.includes('OMNIDESK_DOH_URL') && names.includes('OMNIDESK_GEOIP_URL'), names.join(' '));
  assert.deepEqual(Object.fromEntries(names.map((n) => [n, env[n]])), Object.fromEntries(names.map((n) => [n, origin])));
  const dns = await (await fetch(`${env.OMNIDESK_DOH_URL}/dns-query?name=example.test&type=MX`)).json();
  assert.equal(dns.Answer[0].data, '10 mail.example.test.');
  const geo = await (await fetch(`${env.OMNIDESK_GEOIP_URL}/json/`)).json();
  assert.equal(geo.ip, '127.0.0.1');
});
