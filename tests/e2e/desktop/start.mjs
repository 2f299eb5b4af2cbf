// The shared start of the real-window checks: what several areas' cases use.
import { spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { top } from '../web/harness.mjs';

export { waitFor } from './window.mjs';

// The addresses scripts/test-services wrote, or {} when it has not run.
export function testServices() {
  const file = process.env.OMNIDESK_TEST_ENV || path.join(process.env.BUILD_DIR || path.join(top, 'build'), 'test-services/env');
  if (!existsSync(file)) return {};
  return Object.fromEntries(
    readFileSync(file, 'utf8')
      .split('\n')
      .filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
}

// Runs a client of the test servers; answers its output, or throws its error text.
export function client(cmd, args, env = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 20000, env: { ...process.env, ...env } });
  if (r.status !== 0) throw new Error(`${cmd}: ${r.stderr || r.error}`);
  return r.stdout;
}

// Signs out through the top bar.
export async function signOut(win) {
  await win.click('button[aria-label="Oturumu kapat"]');
  await win.find('a', { text: 'Giriş' });
}

// Records, from now on, the percentages in the inline style of elements
// matching the selector (a progress bar's width, a ring's gradient).
const recordValues = (win, selector) =>
  win.js(
    `window.__values = [];
     const note = () => {
       for (const e of document.querySelectorAll(arguments[0])) {
         const m = /(\\d+(?:\\.\\d+)?)%/.exec(e.getAttribute('style') || '');
         if (m) window.__values.push(Number(m[1]));
       }
     };
     window.__observer?.disconnect();
     window.__observer = new MutationObserver(note);
     window.__observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['style'] });
     return true;`,
    selector,
  );
export const recordedValues = (win) => win.js('window.__observer.disconnect(); return window.__values;');
// Opens the screen at `at`, records the percentages of `progress` and chooses a
// new file of 10 MiB of random bytes, named `name`, for the file input; answers its bytes.
export async function chooseTenMiB(win, name, { at, input, progress }) {
  const bytes = randomBytes(10 * 1024 * 1024);
  const file = path.join(win.env.HOME, name);
  writeFileSync(file, bytes);
  await win.goto(at);
  await win.find(input);
  await recordValues(win, progress);
  await win.chooseFile(input, file);
  return bytes;
}
export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Makes the program's upload staging folder impossible (a plain file holds its
// name) for the program run with `env`, so only uploads the host sends from
// disk can succeed; answers the function that allows it again.
export function blockStaging(env) {
  const cache = path.join(env.XDG_CACHE_HOME, 'com.mirola.omnidesk');
  mkdirSync(cache, { recursive: true });
  writeFileSync(path.join(cache, 'uploads'), '');
  return () => rmSync(path.join(cache, 'uploads'), { force: true });
}

// The SHA-256 of the file `name` in the demo account's storage at the stand-in `api`; undefined when it has none.
export async function storedHash(api, name) {
  const { files } = await (await fetch(`${api}/__test/storage/tok-1`)).json();
  const stored = files.find((f) => f.name === name);
  return stored && sha256(Buffer.from(stored.base64, 'base64'));
}

// A 16×16 PNG, base64.
export const PNG = 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAHUlEQVR4nGP4z8BAEmIY1TCqYVTDqIZRDcNWAwBXXwH/9D8u1gAAAABJRU5ErkJggg==';
