// The real window for checks of the page: the desktop program started by
// WebKitWebDriver in a fresh home folder, with a stand-in platform of its own
// on loopback. Run under xvfb-run and dbus-run-session (scripts/test.d/web.sh).
//
//   const win = await openWindow(program);
//   await win.signIn('demo', 'demo-pass');
//   await win.goto('/storage/sync');
//   await win.click('button', { text: 'Klasör ekle' });
//   await win.waitText('Senkronizasyon');
//   await win.screenshot('sync');            // build/screens/desktop-sync.png
//   await win.close();
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { exited, freePort, removeTree, screensDir, SLOWNESS, startStandin } from '../web/harness.mjs';
import { STILLNESS } from '../web/stillness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// Run inside a frame: the type of its document, what `parent.__OMNIDESK__`
// is to it (a type, or the name of the error that stopped the look) and what
// a call of the command channel with the bridge's header and the app's page
// as its referrer answers (a status, or the error's name).
const REACH = `let bridge;
  try { bridge = typeof parent.__OMNIDESK__; } catch (e) { bridge = e.name; }
  let channel;
  try {
    const r = await fetch('omnidesk://localhost/__ipc/app_platform', { method: 'POST', body: '{}',
      headers: { 'content-type': 'application/json', 'x-omnidesk-bridge': '1' }, referrer: 'omnidesk://localhost/home' });
    channel = r.status;
  } catch (e) { channel = e.name; }
  return { type: document.contentType, bridge, channel };`;
const DRAG = fileURLToPath(new URL('./drag_files.py', import.meta.url));
const GRAB = `import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
file, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:])
Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h).savev(file, "png", [], [])`;

// Polls fn until it answers a truthy value (errors count as not yet), for
// up to `ms` on a quiet eight-core machine (scaled by SLOWNESS here).
export async function waitFor(fn, ms = 20000, what = 'the condition') {
  const end = Date.now() + ms * SLOWNESS;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message || last}` : ''}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The processes below the process `root`, at any depth: [pid, command name] pairs.
export function processesBelow(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), [Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]), stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))]);
    } catch {
      // the process ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid)?.[0]; p; p = parent.get(p)?.[0]) if (p === root) return true;
    return false;
  };
  return [...parent].filter(([pid]) => below(pid)).map(([pid, [, comm]]) => [pid, comm]);
}

// The WebKit web processes below the process `root` (the program).
export const webProcesses = (root) => processesBelow(root).filter(([, comm]) => comm.startsWith('WebKitWebProces')).map(([pid]) => pid);

// Whether the process `pid` still runs (an unreaped one has ended).
export function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

// Resolves once none of the processes `pids` runs; those left after `ms`
// get SIGTERM, and after as long again SIGKILL.
async function allEnded(pids, ms) {
  const until = (t) => waitFor(() => !pids.some(running), t, 'the processes to end').then(() => true, () => false);
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    if (await until(ms)) return;
    for (const pid of pids.filter(running)) {
      try {
        process.kill(pid, signal);
      } catch {
        // it ended meanwhile
      }
    }
  }
  await until(ms);
}

// Ends the process `pid` with every process below it: `ask` (a WebDriver
// session's end) asks it to quit first, SIGTERM and SIGKILL follow for what
// still runs after `ms`. Resolves once none of them runs.
export async function endProcessTree(pid, ask = async () => {}, ms = 10000) {
  const family = pid ? [pid, ...processesBelow(pid).map(([p]) => p)] : [];
  await ask();
  await allEnded(family, ms);
}

// A fresh private home for the program against the stand-in at `api`:
// answers its folder and the environment to start the program with.
export function programHome(api) {
  const tmp = mkdtempSync(path.join(os.tmpdir(), 'omnidesk-window-'));
  mkdirSync(path.join(tmp, 'run'), { mode: 0o700 });
  // GLib takes the download folder from user-dirs.dirs.
  mkdirSync(path.join(tmp, '.config'));
  mkdirSync(path.join(tmp, 'Downloads'));
  writeFileSync(path.join(tmp, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  // Links the program hands to the desktop (web, mail and phone links) go to
  // a recording handler, never a browser or a mail program.
  const opened = path.join(tmp, 'opened-urls');
  const schemes = ['http', 'https', 'mailto', 'tel'];
  mkdirSync(path.join(tmp, 'data/applications'), { recursive: true });
  writeFileSync(
    path.join(tmp, 'data/applications/omnidesk-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\nMimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`,
  );
  writeFileSync(
    path.join(tmp, '.config/mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=omnidesk-test-opener.desktop\n`).join('')}`,
  );
  const env = {
    ...process.env,
    HOME: tmp,
    XDG_DATA_HOME: path.join(tmp, 'data'),
    XDG_CACHE_HOME: path.join(tmp, 'cache'),
    XDG_RUNTIME_DIR: path.join(tmp, 'run'),
    OMNIDESK_API_ORIGIN: api,
    // The network screen asks for the own IP on opening: never the real services.
    OMNIDESK_DOH_URL: api,
    OMNIDESK_GEOIP_URL: api,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  };
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_ACTIVATION_TOKEN;
  return { tmp, env, opened };
}

// Starts the stand-in, WebKitWebDriver and the program; answers the window.
export async function openWindow(program) {
  const standin = await startStandin();
  const { api } = standin;
  const home = programHome(api);
  const { tmp, opened } = home;
  const env = { ...home.env, OMNIDESK_AUTOMATION: '1' };
  let session;
  const driverPort = await freePort();
  const base = `http://127.0.0.1:${driverPort}`;
  const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, '--host=127.0.0.1'], { env, stdio: 'ignore' });

  async function wd(method, p, body) {
    const res = await fetch(base + p, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000 * SLOWNESS),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`webdriver ${p}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  const wds = (method, p, body) => wd(method, `/session/${session}${p}`, body);

  // Runs `script` as the body of an async function (its arguments are
  // arguments[0] …) in the page; answers what it returns.
  async function js(script, ...args) {
    const wrapped =
      'const done = arguments[arguments.length - 1];' +
      `(async () => { ${script} })().then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`;
    const r = await wds('POST', '/execute/async', { script: wrapped, args });
    if (r && r.err !== undefined) throw new Error(r.err);
    return r && r.ok;
  }

  // The first element matching the CSS selector (and whose text, trimmed,
  // equals option text), once there is one.
  async function find(selector, { text, timeout = 20000 } = {}) {
    const found = () =>
      js(
        'return [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] == null || e.textContent.trim() === arguments[1]) || null;',
        selector,
        text ?? null,
      );
    const el = await waitFor(found, timeout, `${selector}${text == null ? '' : ` "${text}"`}`);
    return el[ELEMENT];
  }

  // The element, once its box stays put between two looks: a line that comes
  // or goes above it (a flash, a status line) moves it while a click is on its
  // way, and the click lands beside it.
  async function settled(id) {
    let last = null;
    await waitFor(async () => {
      const box = await js('return JSON.stringify(arguments[0].getBoundingClientRect());', { [ELEMENT]: id });
      const still = box === last;
      last = box;
      return still;
    }, 20000, 'the element to stay in place');
    return id;
  }

  // Clicks the element once it stays in place; while a closing dialog or a
  // toast still covers it, tries again, for up to five seconds.
  async function click(selector, options) {
    const end = Date.now() + 5000;
    for (;;) {
      try {
        return await wds('POST', `/element/${await settled(await find(selector, options))}/click`, {});
      } catch (e) {
        if (!String(e.message).includes('element click intercepted') || Date.now() > end) throw e;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  }

  // Replaces the text of the input matching the selector, by key strokes:
  // Ctrl+A and Delete first, as a user does, since WebDriver's clear leaves
  // the text of a field whose component keeps a copy of it (the kit's
  // password field puts it back).
  async function fill(selector, value, options) {
    const id = await find(selector, options);
    await wds('POST', `/element/${id}/clear`, {});
    // Each call lets the keys it held go at its end (WebKitWebDriver takes no NULL key).
    for (const text of ['\uE009a', '\uE017', String(value)].filter(Boolean)) await wds('POST', `/element/${id}/value`, { text });
  }

  // Puts the file at `file` into the file input matching the selector, as
  // WebDriver chooses files (the window shows no chooser under automation).
  async function chooseFile(selector, file) {
    await wds('POST', `/element/${await find(selector)}/value`, { text: file });
  }

  // Drags the files onto the middle of the element matching the selector from
  // a window of another program, as a file manager does (drag_files.py).
  async function dropFiles(selector, files) {
    await find(selector);
    const [x, y] = await js(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return [screenX + r.left + r.width / 2, screenY + outerHeight - innerHeight + r.top + r.height / 2].map(Math.round);`,
      selector,
    );
    const r = spawnSync('/usr/bin/python3', [DRAG, String(x), String(y), ...files], { env, encoding: 'utf8', timeout: 30000 });
    if (r.status !== 0) throw new Error(`drop onto ${selector}: ${r.stderr || r.error || 'the drag did not end in a drop'}`);
  }

  const waitText = (text, ms) => waitFor(() => js('return document.body.innerText.includes(arguments[0]);', text), ms, `"${text}"`);

  // Ends the program, its web and network processes, the driver and the
  // stand-in, waiting for each, then removes the home folder. Never throws:
  // what goes wrong here is reported and the next case or area runs.
  let closing;
  const close = () => (closing ??= shutDown());
  async function shutDown() {
    try {
      await endProcessTree(programPid(), () => session && wd('DELETE', `/session/${session}`).catch(() => {}));
      driver.kill('SIGTERM');
      await exited(driver);
      await standin.stop();
    } catch (e) {
      console.log(`warning: closing the window: ${(e && e.stack) || e}`);
    }
    await removeTree(tmp);
  }
  // The program's process id (WebKitWebDriver started it); 0 when it has none.
  const programPid = () => Number(spawnSync('pgrep', ['-P', String(driver.pid)], { encoding: 'utf8' }).stdout.trim().split('\n')[0]) || 0;

  try {
    await waitFor(() => wd('GET', '/status'));
    session = (
      await wd('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: [] } } },
      })
    ).sessionId;
    await wds('POST', '/timeouts', { script: 30000 });
    await shellShown();
  } catch (e) {
    await close();
    throw e;
  }

  // Waits for the shell of the document now loaded and stills its motion. A
  // machine without the media components gets the shell's notice first;
  // closes it as a user would.
  async function shellShown() {
    await waitFor(() => js('return !window.__leaving && Boolean(document.querySelector(".topbar"));'), 30000, 'the shell');
    await js(`${STILLNESS} return true;`);
    // Once put off, the notice stays away for the program's run (a reload included).
    const ok = await js('return (await window.__OMNIDESK__.invoke("sysdeps_check")).ok || sessionStorage.getItem("sysdeps-dismissed") === "1";');
    if (!ok) await click('button[data-back]', { text: 'Daha sonra' });
  }

  // Loads the page again; answers once the new document shows its shell (the
  // old one is marked, so that it never passes for the new one).
  async function reload() {
    await js('window.__leaving = true; setTimeout(() => location.reload()); return true;');
    await shellShown();
  }

  // Runs fn with the page's scripts and look-ups inside the frame element `el`.
  async function withFrame(el, fn) {
    await wds('POST', '/frame', { id: { [ELEMENT]: el } });
    try {
      return await fn();
    } finally {
      await wds('POST', '/frame', { id: null });
    }
  }

  // The screen point [x, y] at the middle of the element matching `selector`
  // inside the frames matching `frames` (each inside the one before, from the
  // top document down), for X input.
  async function screenPoint(selector, frames = []) {
    const inner = 'const b = arguments[0].getBoundingClientRect(); return [b.left + arguments[0].clientLeft, b.top + arguments[0].clientTop, b.width, b.height];';
    let [x, y] = await js('return [screenX, screenY + outerHeight - innerHeight];');
    try {
      for (const frame of frames) {
        const id = await find(frame);
        const [left, top] = await js(inner, { [ELEMENT]: id });
        x += left;
        y += top;
        await wds('POST', '/frame', { id: { [ELEMENT]: id } });
      }
      const [left, top, width, height] = await js(inner, { [ELEMENT]: await find(selector) });
      return [Math.round(x + left + width / 2), Math.round(y + top + height / 2)];
    } finally {
      await wds('POST', '/frame', { id: null });
    }
  }

  // Every frame of the page, in order: its sandbox attribute (null without
  // one) and what a script WebDriver runs inside it reaches (REACH).
  async function frames() {
    const out = [];
    for (const el of await js('return [...document.querySelectorAll("iframe")];')) {
      const sandbox = await js('return arguments[0].getAttribute("sandbox");', el);
      out.push({ sandbox, ...(await withFrame(el[ELEMENT], () => js(REACH))) });
    }
    return out;
  }

  return {
    api,
    env,
    js,
    withFrame,
    frames,
    screenPoint,
    programPid,
    // The URLs the program gave the desktop to open, in order.
    urlsOpened: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    find,
    click,
    fill,
    chooseFile,
    dropFiles,
    waitText,
    reload,
    control: standin.control,
    requests: standin.requests,
    // Sets `key` of the program's store file `file` (as the page's store plugin keeps it).
    setStored: (file, key, value) =>
      js(
        `const invoke = window.__OMNIDESK__.invoke;
         const rid = await invoke('plugin:store|load', { path: arguments[0] });
         await invoke('plugin:store|set', { rid, key: arguments[1], value: arguments[2] });
         await invoke('plugin:store|save', { rid });`,
        file, key, value,
      ),
    // Shows the screen at `path` as a history step the page's router follows.
    goto: (p) => js("history.pushState(null, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate'));", p),
    // Signs in through the form, as an account without a second step.
    async signIn(username = 'demo', password = 'demo-pass') {
      await click('a', { text: 'Giriş' });
      await fill('input[name=username]', username);
      await fill('input[name=password]', password);
      await click('button[type=submit]');
      await find('.topbar *', { text: username });
    },
    // Writes the window, as the X server shows it, to build/screens/desktop-<name>.png;
    // answers the path. (WebKitWebDriver's own screenshot never answers under Xvfb.)
    // With `box` ([x, y, width, height] on the screen) that part of the screen, for
    // when the page cannot be asked.
    async screenshot(name, box) {
      const file = path.join(screensDir, `desktop-${name}.png`);
      mkdirSync(screensDir, { recursive: true });
      box ??= await js('return [screenX, screenY, outerWidth, outerHeight];');
      const r = spawnSync('/usr/bin/python3', ['-c', GRAB, file, ...box.map(String)], { env, encoding: 'utf8', timeout: 20000 });
      if (r.status !== 0) throw new Error(`screenshot: ${r.stderr || r.error}`);
      return file;
    },
    // Screenshots of the window at 800x600 and 1920x1080, as
    // desktop-<name>-<w>x<h>.png; the window gets its size back after.
    async screenshotSizes(name) {
      const [w0, h0] = await js('return [outerWidth, outerHeight];');
      const [xid] = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(this.programPid())], { encoding: 'utf8' }).stdout.trim().split('\n');
      const resize = (w, h) => spawnSync('xdotool', ['windowsize', '--sync', xid, String(w), String(h)], { timeout: 20000 });
      try {
        for (const [w, h] of [[800, 600], [1920, 1080]]) {
          resize(w, h);
          await waitFor(async () => (await js('return [innerWidth, innerHeight];')).join() === `${w},${h}`, 10000, `the window at ${w}x${h}`).catch(() => {});
          // The screen lays itself out again for the new size.
          await new Promise((r) => setTimeout(r, 600));
          await this.screenshot(`${name}-${w}x${h}`);
        }
      } finally {
        resize(w0, h0);
      }
    },
    close,
  };
}
