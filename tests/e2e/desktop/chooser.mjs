// A file picked in the file manager's own chooser, as a user picks it: the
// program runs without WebDriver (under WebDriver, WebKit answers file
// inputs itself and never shows the host's chooser), signed in by its stored
// token, and X input events (xdotool) open the file manager, press "Yükle",
// paste the file's path into the chooser and accept it. What it presses it
// finds through the accessibility tree (a11y.py), as assistive technology
// does, never by fixed coordinates. The file must arrive
// byte-exact and unchanged, sent by the host from disk: the staging folder
// cannot be made meanwhile (a plain file holds its name).
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node tests/e2e/desktop/chooser.mjs PROGRAM
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { removeTree, startStandin } from '../web/harness.mjs';
import { blockStaging, focusedText, pressAt, sha256, shownElement, storedHash, waitFor } from './start.mjs';
import { endProcessTree, programHome } from './window.mjs';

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
  const click = pressAt;
  const element = (role, name) => shownElement(app.pid, role, name, { env });
  // Presses the element until `done` holds: a press may land while the page
  // still draws, or under the media components' notice that a machine
  // without them shows at start (closed by its own "Daha sonra" first).
  const pressUntil = (role, name, done, what) =>
    waitFor(async () => {
      const later = element('push button', 'Daha sonra');
      if (later) click(later);
      const at = element(role, name);
      if (!at) return false;
      click(at);
      return waitFor(done, 3000, what).catch(() => false);
    }, 90000, what);
  await waitFor(() => seen('/api/mail/sessions'), 60000, 'the page signed in');
  await pressUntil('push button', 'Depolama', () => seen('/api/storage/quota'), 'the file manager');
  // The file manager is ready once its folder path and its "Yükle" are shown.
  await waitFor(() => element('link', 'Ana Klasör') && element('push button', 'Yükle'), 30000, 'the file manager to be ready');
  await pressUntil('push button', 'Yükle', () => windows().length > 1, 'the chooser');
  const chooser = windows().find((w) => w !== win);
  // The path goes into the chooser's location field by pasting it, as a user
  // may: xdotool's typing loses letters outside the keyboard map (the "ç" of
  // the name), which would choose another file. The field is read back until
  // it holds the path exactly.
  await waitFor(() => {
    execFileSync('xclip', ['-selection', 'clipboard'], { input: file, stdio: ['pipe', 'ignore', 'ignore'], timeout: 20000 });
    xdo('windowfocus', '--sync', chooser);
    xdo('key', '--window', chooser, 'ctrl+l');
    xdo('key', '--window', chooser, 'ctrl+a', 'BackSpace', 'ctrl+v');
    let typed;
    return waitFor(() => (typed = focusedText(app.pid, { env })) === file, 3000, 'the pasted path').catch(() => {
      console.log(`     the location field read ${JSON.stringify(typed)}; pasting again`);
      return false;
    });
  }, 60000, 'the path in the chooser');
  xdo('key', '--window', chooser, 'Return');
  // Return may only have completed the typed name: then the chooser's own
  // "Open" ("Aç" in Turkish) is still there to press.
  const closed = () => !windows().includes(chooser);
  await waitFor(closed, 3000, 'the chooser to close').catch(() =>
    waitFor(async () => {
      const open = element('push button', 'Open') || element('push button', 'Aç');
      if (open) click(open);
      return waitFor(closed, 3000, 'the chooser to close').catch(() => false);
    }, 60000, 'the chooser to close'));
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
  await endProcessTree(app.pid, async () => app.kill('SIGTERM'));
  await standin.stop();
  await removeTree(home);
}
process.exit(failed ? 1 : 0);
