// The shared start of the real-window checks: what several areas' cases use.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { top } from '../web/harness.mjs';
import { waitFor } from './window.mjs';

const A11Y = fileURLToPath(new URL('./a11y.py', import.meta.url));

export { waitFor } from './window.mjs';
export { fontMatrixPdf, onePagePdf, textPdf } from '../web/pdfs.mjs';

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

// The screen centre [x, y] of the element of the program with process id
// `pid` that has this accessible role and name and is showing, as assistive
// technology sees it (a11y.py); with `within`, only one inside a showing
// element of that role. Null when there is none.
export function shownElement(pid, role, name, { env = process.env, within } = {}) {
  const args = [A11Y, String(pid), role, name, ...(within ? [within] : [])];
  const out = execFileSync('/usr/bin/python3', args, { env, encoding: 'utf8', timeout: 20000 }).trim();
  return out ? out.split(' ').map(Number) : null;
}

// The text of the program's focused text field, as assistive technology
// reads it ('' when none has the focus).
export function focusedText(pid, { env = process.env } = {}) {
  return execFileSync('/usr/bin/python3', [A11Y, '--focused-text', String(pid)], { env, encoding: 'utf8', timeout: 20000 });
}

// A press of the first mouse button at [x, y] on the screen, as a user makes
// it: X input through xdotool, the pointer moved there first.
export function pressAt([x, y]) {
  execFileSync('xdotool', ['mousemove', '--sync', String(x), String(y)], { timeout: 20000 });
  execFileSync('xdotool', ['click', '1'], { timeout: 20000 });
}

// Checks every frame the page shows now: `kinds` names them in order, and
// each is "sandboxed": a sandbox without allow-same-origin, and a script run
// inside it reaches neither the page's bridge nor the command channel. (A
// frame without a sandbox, which the look would catch, reaches both.)
export async function checkFrames(win, kinds) {
  const frames = await win.frames();
  assert.deepEqual(frames.map((f) => (f.sandbox === null ? 'unsandboxed' : 'sandboxed')), kinds, JSON.stringify(frames));
  for (const f of frames) {
    assert.doesNotMatch(f.sandbox, /allow-same-origin/i);
    assert.deepEqual([f.bridge, f.channel === 200], ['SecurityError', false], JSON.stringify(f));
  }
  return frames;
}

// Waits until the page's own PDF viewer inside `within` shows a page drawn
// (its canvas holds dark pixels); answers its page indicator ("1 / 3").
export async function pdfShown(win, within) {
  return waitFor(
    () =>
      win.js(
        `const root = document.querySelector(arguments[0] + ' .pdf');
         const canvas = root && root.querySelector('canvas');
         if (!canvas || !canvas.width || root.querySelector('.err')) return root?.querySelector('.err')?.textContent ? 'error: ' + root.querySelector('.err').textContent : null;
         const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
         for (let i = 0; i < data.length; i += 16) if (data[i] < 96 && data[i + 3] > 0) return root.querySelector('[data-pdf=page]').textContent.trim();
         return null;`,
        within,
      ),
    30000,
    `a page drawn by the PDF viewer in ${within}`,
  );
}

// A server on loopback that records the paths asked of it: what a document's
// script would reach if it ran. Answers { url, asked, close }.
export async function loopbackRecorder() {
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    res.writeHead(204, { 'access-control-allow-origin': '*' }).end();
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}`, asked, close: () => new Promise((ok) => server.close(ok)) };
}

// The script a hostile PDF (fontMatrixPdf) carries: it asks `url` and marks
// the document it runs in and, where it may, the page around it.
export const markerScript = (url) =>
  `fetch('${url}/ran'); document.documentElement.dataset.pdfRan = '1'; try { top.document.documentElement.dataset.pdfRan = '1' } catch (e) {}`;
