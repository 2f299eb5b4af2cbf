// Desktop end-to-end: the built page inside the real program, driven through
// WebKitWebDriver (run under xvfb-run and dbus-run-session by web.sh).
// Argument: the program's path.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freePort, runCases, top } from './harness.mjs';

const program = process.argv[2];
const tmp = mkdtempSync(path.join(os.tmpdir(), 'omnidesk-web-desktop-'));
mkdirSync(path.join(tmp, 'run'), { mode: 0o700 });
const children = [];
const apiPort = await freePort();
const api = `http://127.0.0.1:${apiPort}`;
children.push(spawn('node', [path.join(top, 'tests/standin/server.js'), '--port', String(apiPort)], { stdio: 'ignore' }));
const env = {
  ...process.env,
  HOME: tmp,
  XDG_DATA_HOME: path.join(tmp, 'data'),
  XDG_CACHE_HOME: path.join(tmp, 'cache'),
  XDG_RUNTIME_DIR: path.join(tmp, 'run'),
  OMNIDESK_AUTOMATION: '1',
  OMNIDESK_API_ORIGIN: api,
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
};
delete env.WAYLAND_DISPLAY;
delete env.XDG_ACTIVATION_TOKEN;

const driverPort = await freePort();
const base = `http://127.0.0.1:${driverPort}`;
children.push(spawn('WebKitWebDriver', [`--port=${driverPort}`, '--host=127.0.0.1'], { env, stdio: 'ignore' }));

async function wd(method, p, body) {
  const res = await fetch(base + p, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60000),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`webdriver ${p}: ${JSON.stringify(json.value)}`);
  return json.value;
}

async function waitFor(fn, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      if (Date.now() > end) throw e;
    }
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 200));
  }
}

let session;
const js = async (script, ...args) => {
  const wrapped =
    'const done = arguments[arguments.length - 1];' +
    `(async () => { ${script} })().then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`;
  const r = await wd('POST', `/session/${session}/execute/async`, { script: wrapped, args });
  if (r && r.err !== undefined) throw new Error(r.err);
  return r && r.ok;
};

let failed = 1;
try {
  await waitFor(() => wd('GET', '/status'));
  session = (
    await wd('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: [] } } },
    })
  ).sessionId;
  await wd('POST', `/session/${session}/timeouts`, { script: 30000 });
  failed = await runCases([
    [
      'the page detects the shell and gets app_platform through the real bridge',
      async () => {
        await waitFor(() => js('return Boolean(document.querySelector(".topbar"));'));
        assert.equal(await js('return await window.__OMNIDESK__.invoke("app_platform");'), 'linux-x86_64');
        assert.equal(await js('return Boolean(document.querySelector(\'[title^="Uygulamadan çık"]\'));'), true);
        assert.equal(await js('return document.body.textContent.includes("Uygulamayı indir");'), false);
      },
    ],
    [
      'a second start with mirola://share/abc routes the running page to /share/abc',
      async () => {
        const r = spawnSync(program, ['mirola://share/abc'], { env, timeout: 20000 });
        assert.equal(r.status, 0);
        await waitFor(() => js('return location.pathname === "/share/abc";'));
      },
    ],
  ]);
} catch (e) {
  console.log(`FAIL desktop end-to-end set-up\n     ${(e && e.stack) || e}`);
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  for (const c of children) c.kill('SIGTERM');
  rmSync(tmp, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
