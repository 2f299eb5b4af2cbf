// The browser suite's harness: one stand-in platform, one build of the page
// served on loopback and one Debian chromium (driven through playwright-core)
// for the whole run. Each area gets an environment whose pages open in fresh
// browser contexts; in desktop mode the fake bridge is injected before the
// page's own scripts, so the page starts as inside the desktop program.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { checkAccessibility } from './axe.mjs';
import { SETTLE, STILLNESS } from './stillness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const top = path.resolve(here, '../../..');
const web = path.join(top, 'web');
const webRequire = createRequire(path.join(web, 'package.json'));
const { chromium } = webRequire('playwright-core');
export const screensDir = path.join(process.env.BUILD_DIR || path.join(top, 'build'), 'screens');
const BUILD_LIMIT_MS = 300000;

// The areas to run: those named, else every <area>.cases.mjs in the folder, sorted.
export function caseAreas(folder, named) {
  if (named.length) return named;
  return readdirSync(folder)
    .filter((f) => f.endsWith('.cases.mjs'))
    .map((f) => f.slice(0, -'.cases.mjs'.length))
    .sort();
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitHttp(url, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      await fetch(url, { signal: AbortSignal.timeout(1000) });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 150));
    }
  }
  throw new Error(`no answer from ${url}`);
}

function run(cmd, args, opts) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { stdio: ['ignore', 'inherit', 'inherit'], timeout: BUILD_LIMIT_MS, ...opts });
    p.on('exit', (code, signal) =>
      code === 0 ? resolve() : reject(new Error(`${cmd} ${args.join(' ')}: ${signal ? `killed (${signal})` : `exit ${code}`}`)),
    );
  });
}

// web/testing/fakeInit.js and the fake bridge it imports, as one script that
// leaves its exports in the global OmnideskFake.
async function bundleFake() {
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')));
  const out = await build({
    configFile: false,
    root: web,
    logLevel: 'error',
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(web, 'testing/fakeInit.js'), formats: ['iife'], name: 'OmnideskFake' },
    },
  });
  return (Array.isArray(out) ? out[0] : out).output[0].code;
}

// The stand-in platform on a free loopback port, once it answers, with its
// test controls: control(path, body) posts to /__test/<…>, requests() reads
// what it saw.
export async function startStandin() {
  const port = await freePort();
  const api = `http://127.0.0.1:${port}`;
  const child = spawn('node', [path.join(top, 'tests/standin/server.js'), '--port', String(port)], { stdio: 'ignore' });
  try {
    await waitHttp(`${api}/__test/health`);
  } catch (e) {
    child.kill('SIGTERM');
    throw e;
  }
  return {
    api,
    control: (p, body) =>
      fetch(api + p, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body ?? {}) }),
    requests: async () => (await fetch(`${api}/__test/requests`)).json(),
    stop: () => {
      child.kill('SIGTERM');
      return exited(child);
    },
  };
}

// Resolves once the child process has ended; after `ms` sends it SIGKILL.
export function exited(child, ms = 10000) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      done();
    });
  });
}

// Removes the folder `dir` and never throws: a process on its way out may
// still write into it (a removal then fails with ENOTEMPTY or EBUSY), so it
// tries again for a while and in the end leaves what remains with a warning.
// A clean-up never fails a run nor ends it.
export async function removeTree(dir, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 3, retryDelay: 100 });
      return;
    } catch (e) {
      if (Date.now() > end) {
        console.log(`warning: ${dir} left behind: ${e.message}`);
        return;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}

// Keeps a suite going past a failure that no case awaited (a promise a case
// left behind that fails later): it is reported and counted, and the next case
// runs. Answers the function that tells how many there were.
export function countStrayFailures() {
  let stray = 0;
  const note = (e) => {
    stray++;
    console.log(`FAIL outside any case\n     ${(e && e.stack) || e}`);
  };
  process.on('unhandledRejection', note);
  process.on('uncaughtException', note);
  return () => stray;
}

// A WAV file of `seconds` of a quiet 440 Hz tone (8 kHz, 8-bit mono), which
// every media engine plays.
export function toneWav(seconds = 1) {
  const rate = 8000;
  const samples = Math.round(rate * seconds);
  const out = Buffer.alloc(44 + samples);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + samples, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20); // PCM
  out.writeUInt16LE(1, 22); // mono
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate, 28); // bytes a second
  out.writeUInt16LE(1, 32);
  out.writeUInt16LE(8, 34);
  out.write('data', 36);
  out.writeUInt32LE(samples, 40);
  for (let i = 0; i < samples; i++) out[44 + i] = 128 + Math.round(16 * Math.sin((2 * Math.PI * 440 * i) / rate));
  return out;
}

let stage = null;

// Starts what every area shares, once per run: the stand-in, the page's
// build against it, the page server, the browser and the fake's script.
// The build takes most of the time; callers that budget the areas call
// this first.
export function prepare() {
  stage ??= startStage();
  return stage;
}

async function startStage() {
  const children = [];
  const tmp = mkdtempSync(path.join(os.tmpdir(), 'omnidesk-web-e2e-'));
  let standin;
  const stop = async () => {
    for (const c of children) c.kill('SIGTERM');
    await Promise.all(children.map(exited));
    await standin?.stop();
    await removeTree(tmp);
  };
  try {
    standin = await startStandin();
    const { api } = standin;
    const dist = path.join(tmp, 'dist');
    const vite = path.join(web, 'node_modules/vite/bin/vite.js');
    const built = Date.now();
    await run('node', [vite, 'build', '--logLevel', 'error', '--outDir', dist], {
      cwd: web,
      env: { ...process.env, VITE_API_ORIGIN: api, VITE_WEB_ORIGIN: 'https://mirola.app' },
    });
    const fakeScript = await bundleFake();
    console.log(`page built in ${Date.now() - built} ms`);
    const pagePort = await freePort();
    const page = `http://127.0.0.1:${pagePort}`;
    children.push(
      spawn('node', [vite, 'preview', '--outDir', dist, '--host', '127.0.0.1', '--port', String(pagePort), '--strictPort'], {
        cwd: web,
        stdio: 'ignore',
      }),
    );
    await waitHttp(page);
    // playwright gives the browser a fresh temporary profile of its own.
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--autoplay-policy=no-user-gesture-required',
      ],
    });
    mkdirSync(screensDir, { recursive: true });
    return {
      standin,
      page,
      browser,
      fakeScript,
      stop: async () => {
        await browser.close().catch(() => {});
        await stop();
      },
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

// Stops what prepare() started.
// How much slower than a quiet eight-core machine this one may run the
// suites (scripts/slowness, which the suites' scripts export; else the same
// reckoning here): every budget and wait of the suites scales by it.
export const SLOWNESS =
  Number(process.env.OMNIDESK_TEST_SLOWNESS) ||
  Math.min(4, Math.max(1, Math.ceil(Math.max(4, os.loadavg()[0]) / os.availableParallelism())));

// A fresh browser context (no cookies, no storage) whose pages hold still:
// reduced motion asked for, transitions and animations off.
export async function stillContext(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
  await context.addInitScript({ content: STILLNESS });
  return context;
}

export async function stopAll() {
  const started = await stage?.catch(() => null);
  stage = null;
  await started?.stop();
}

// The environment of one area. Options: area (the screenshots' prefix),
// desktop (inject the fake bridge), commands (the fake's answers by command
// name, JSON values; app_platform answers linux-x86_64).
export async function startEnvironment({ area = 'web', desktop = false, commands = {} } = {}) {
  const { standin, page, browser, fakeScript } = await prepare();
  const { api, control, requests } = standin;
  // Every context a case opens, so that what a failed case leaves open is
  // closed before the next case starts.
  const contexts = new Set();
  const tracked = async () => {
    const context = await stillContext(browser);
    contexts.add(context);
    context.on('close', () => contexts.delete(context));
    return context;
  };

  // Every screen a case shows is checked for contrast: at each screenshot,
  // as the case leaves it for another address, and as the case closes the
  // page (its last state).
  function checked(p) {
    const here = () => new URL(p.url()).pathname;
    const close = p.close.bind(p);
    p.close = async (options) => {
      if (!p.isClosed()) await checkAccessibility(p, here());
      return close(options);
    };
    const goto = p.goto.bind(p);
    p.goto = async (url, options) => {
      if (p.url().startsWith(page)) await checkAccessibility(p, here());
      return goto(url, options);
    };
    return p;
  }

  // A new page in a fresh browser context (no cookies, no storage), opened at
  // `at`, after the stand-in is reset (unless `reset` is false: a second user
  // of the same state). Options desktop and commands override the
  // environment's for this page (commands are added to its own).
  async function freshPage(at = '/home', options = {}) {
    if (options.reset !== false) await control('/__test/reset');
    const context = await tracked();
    if (options.desktop ?? desktop) {
      const start = { apiOrigin: api, commands: { ...commands, ...options.commands } };
      await context.addInitScript({ content: `${fakeScript}\nOmnideskFake.start(${JSON.stringify(start)});` });
    }
    const p = checked(await context.newPage());
    p.setDefaultTimeout(15000 * SLOWNESS);
    await p.goto(page + at);
    return p;
  }

  // Fills the sign-in form (following the "Giriş" link unless already on /login);
  // `code` answers a second step, once its screen is shown.
  async function signIn(p, username, password, code) {
    if (new URL(p.url()).pathname !== '/login') await p.getByRole('link', { name: 'Giriş', exact: true }).click();
    await p.fill('input[name=username]', username);
    await p.fill('input[name=password]', password);
    await p.click('button[type=submit]');
    if (!code) return;
    await p.waitForURL(/\/verify/);
    await p.fill('input[name=code]', code);
    await p.click('button[type=submit]');
    await p.waitForURL((u) => !/\/(login|verify)/.test(u.pathname));
  }

  // Shows the screen at `at` in the page already open, as a link does: the
  // page's router follows the history step and the screen cache keeps the screens.
  const visit = (p, at) =>
    p.evaluate((to) => {
      history.pushState(null, '', to);
      window.dispatchEvent(new PopStateEvent('popstate'));
    }, at);

  // A fresh page signed in as an account without a second step, then at `at`
  // (freshPage's options apply).
  async function signedInPage(at, { username = 'demo', password = 'demo-pass', ...options } = {}) {
    const p = await freshPage('/login', options);
    await signIn(p, username, password);
    await p.waitForURL((u) => u.pathname !== '/login');
    await p.getByText(username, { exact: true }).first().waitFor();
    if (at !== new URL(p.url()).pathname) await p.goto(page + at);
    return p;
  }

  // A second account signed in beside `p`, in a context of its own, without a
  // reset of the stand-in; `code` answers a second step.
  async function secondUser(p, username, password, code) {
    const context = await tracked();
    const q = checked(await context.newPage());
    q.setDefaultTimeout(15000 * SLOWNESS);
    await q.goto(`${page}/login`);
    await signIn(q, username, password, code);
    await q.waitForURL((u) => !/\/(login|verify)/.test(u.pathname));
    await q.getByText(username, { exact: true }).first().waitFor();
    return q;
  }

  // Writes the page as build/screens/<area>-<name>.png, then checks its
  // contrast; answers the path.
  async function screenshot(p, name) {
    const file = path.join(screensDir, `${area}-${name}.png`);
    await p.evaluate(SETTLE);
    await p.screenshot({ path: file, animations: 'disabled' }); // finished, not mid-slide
    await checkAccessibility(p, `${area}-${name}`);
    return file;
  }

  return {
    api,
    page,
    desktop,
    control,
    requests,
    freshPage,
    // Another browser context whose pages hold still, as freshPage's do.
    newContext: tracked,
    signIn,
    signedInPage,
    secondUser,
    screenshot,
    visit,
    close: async () => {
      for (const c of [...contexts]) await c.close().catch(() => {});
    },
  };
}

// Runs the named cases one after another; resolves with the failure count.
// Option budgetMs: the time all of them may take together; a case still
// running when it ends fails, and the cases after it are not run. Option
// afterEach runs after every case, passed or failed.
export async function runCases(cases, { budgetMs = Infinity, afterEach = async () => {} } = {}) {
  const end = Date.now() + budgetMs;
  let failed = 0;
  for (const [name, fn] of cases) {
    const started = Date.now();
    if (started >= end) {
      failed++;
      console.log(`FAIL ${name}\n     not run: the time budget is spent`);
      continue;
    }
    let timer;
    const budget = new Promise((_, reject) => {
      if (Number.isFinite(end)) timer = setTimeout(() => reject(new Error('the time budget ran out')), end - started);
    });
    try {
      await Promise.race([fn(), budget]);
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}\n     ${(e && e.stack) || e}`);
    } finally {
      clearTimeout(timer);
      await afterEach().catch(() => {});
    }
  }
  return failed;
}
