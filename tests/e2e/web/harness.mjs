// Starts the stand-in platform and the built page on loopback, drives
// Debian's chromium through playwright-core, and stops everything again.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const top = path.resolve(here, '../../..');
const web = path.join(top, 'web');
const { chromium } = createRequire(path.join(web, 'package.json'))('playwright-core');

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
    const p = spawn(cmd, args, { stdio: ['ignore', 'inherit', 'inherit'], ...opts });
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} ${args.join(' ')}: exit ${code}`))));
  });
}

export async function startEnvironment() {
  const children = [];
  const tmp = mkdtempSync(path.join(os.tmpdir(), 'omnidesk-web-e2e-'));
  const stop = async () => {
    for (const c of children) c.kill('SIGTERM');
    rmSync(tmp, { recursive: true, force: true });
  };
  try {
    const apiPort = await freePort();
    const api = `http://127.0.0.1:${apiPort}`;
    children.push(spawn('node', [path.join(top, 'tests/standin/server.js'), '--port', String(apiPort)], { stdio: 'ignore' }));
    const dist = path.join(tmp, 'dist');
    const vite = path.join(web, 'node_modules/vite/bin/vite.js');
    await run('node', [vite, 'build', '--logLevel', 'error', '--outDir', dist], {
      cwd: web,
      env: { ...process.env, VITE_API_ORIGIN: api, VITE_WEB_ORIGIN: 'https://mirola.app' },
    });
    const pagePort = await freePort();
    const page = `http://127.0.0.1:${pagePort}`;
    children.push(
      spawn('node', [vite, 'preview', '--outDir', dist, '--host', '127.0.0.1', '--port', String(pagePort), '--strictPort'], {
        cwd: web,
        stdio: 'ignore',
      }),
    );
    await waitHttp(`${api}/__test/health`);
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
      ],
    });
    const control = (p, body) =>
      fetch(api + p, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body ?? {}) });
    return {
      api,
      page,
      browser,
      control,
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

// Runs the named cases one after another; resolves with the failure count.
export async function runCases(cases) {
  let failed = 0;
  for (const [name, fn] of cases) {
    const started = Date.now();
    try {
      await fn();
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}\n     ${(e && e.stack) || e}`);
    }
  }
  return failed;
}
