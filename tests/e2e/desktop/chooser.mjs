// A file picked in the file manager's own chooser, as a user picks it: the
// program runs without WebDriver (under WebDriver, WebKit answers file
// inputs itself and never shows the host's chooser), signed in by its stored
// token, and X input events (xdotool) open the file manager, press "Yükle",
// type the file's path into the chooser and accept it. The file must arrive
// byte-exact and unchanged, sent by the host from disk: the staging folder
// cannot be made meanwhile (a plain file holds its name).
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node tests/e2e/desktop/chooser.mjs PROGRAM
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startStandin } from '../web/harness.mjs';
import { blockStaging, sha256, storedHash, waitFor } from './start.mjs';
import { programHome } from './window.mjs';

const program = process.argv[2];
if (!program) {
  console.error('usage: chooser.mjs PROGRAM');
  process.exit(2);
}
const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();

const standin = await startStandin();
const { tmp: home, env } = programHome(standin.api);
// Signed in as demo: the stand-in reads the token "tok-1" as that account.
const data = path.join(env.XDG_DATA_HOME, 'com.mirola.omnidesk');
mkdirSync(data, { recursive: true });
writeFileSync(path.join(data, 'auth.json'), JSON.stringify({ authToken: 'tok-1' }), { mode: 0o600 });
blockStaging(env);

const name = 'seçilen dosya.bin';
const bytes = randomBytes(5 * 1024 * 1024 + 77);
const file = path.join(home, name);
writeFileSync(file, bytes);
// A time between two seconds: the window's File shows whole seconds, the host reads milliseconds.
utimesSync(file, 1767323045.678, 1767323045.678);

const app = spawn(program, [], { env, stdio: 'ignore' });
let failed = false;
try {
  const windows = () => xdo('search', '--onlyvisible', '--pid', String(app.pid)).split('\n');
  const win = await waitFor(() => windows().pop(), 90000, 'the window');
  xdo('windowsize', win, '1280', '800');
  xdo('windowmove', win, '0', '0');
  const seen = async (p) => (await standin.requests()).some((r) => r.path.startsWith(p));
  const click = (x, y) => {
    xdo('mousemove', '--sync', String(x), String(y));
    xdo('click', '1');
  };
  // Presses until `done` holds: a press may land before the page has drawn
  // its target, or under the media components' notice of a machine without
  // them (its "Daha sonra" lies at `dismiss`, over empty space otherwise).
  const pressUntil = (x, y, done, what, dismiss) =>
    waitFor(async () => {
      if (dismiss) click(...dismiss);
      click(x, y);
      return waitFor(done, 3000, what).catch(() => false);
    }, 90000, what);
  await waitFor(() => seen('/api/mail/sessions'), 60000, 'the page signed in');
  await pressUntil(145, 24, () => seen('/api/storage/quota'), 'the file manager', [780, 530]); // the top bar's file manager
  await pressUntil(1131, 81, () => windows().length > 1, 'the chooser'); // "Yükle"
  const chooser = windows().find((w) => w !== win);
  xdo('windowfocus', '--sync', chooser);
  xdo('key', '--window', chooser, 'ctrl+l');
  xdo('type', '--window', chooser, '--delay', '20', file);
  xdo('key', '--window', chooser, 'Return');
  // Return may only have completed the typed name: then "Open" is still there to press.
  await waitFor(() => !windows().includes(chooser), 3000, 'the chooser to close').catch(() => {
    const box = xdo('getwindowgeometry', chooser);
    const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(box);
    const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(box);
    click(Number(x) + Number(w) - 50, Number(y) + Number(h) - 13);
  });

  await waitFor(async () => (await storedHash(standin.api, name)) === sha256(bytes), 60000, 'the picked file in storage');
  assert.equal(sha256(readFileSync(file)), sha256(bytes), 'the picked file stays as it was');
  const sent = (await standin.requests()).filter((r) => r.path === '/api/storage/upload');
  assert.equal(sent.length, 1, 'one upload');
  console.log('ok   chooser: a file picked in the file manager\'s chooser goes up from disk by the host, byte-exact');
} catch (e) {
  failed = true;
  console.log(`FAIL chooser: ${(e && e.stack) || e}`);
  console.log(`     requests: ${JSON.stringify((await standin.requests()).map((r) => r.path).slice(-6))}`);
  try {
    execFileSync('import', ['-window', 'root', path.join(os.tmpdir(), 'chooser-fail.png')]);
  } catch {}
} finally {
  app.kill('SIGTERM');
  standin.stop();
  rmSync(home, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
