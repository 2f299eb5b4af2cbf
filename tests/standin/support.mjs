// Starts a stand-in of its own on a free loopback port for one test file.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));

// The real-time hub client the page uses, from the page's own packages.
export const signalr = createRequire(path.join(here, '../../web/package.json'))('@microsoft/signalr');

export async function startStandin(...args) {
  const child = spawn(process.execPath, [path.join(here, 'server.js'), '--port', '0', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`stand-in ended (${code})`)));
  });
  const call = async (method, p, { token, body, headers = {} } = {}) => {
    const h = { ...headers };
    if (token) h.authorization = `Bearer ${token}`;
    if (body !== undefined) h['content-type'] = 'application/json';
    const r = await fetch(base + p, { method, headers: h, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    let json = null;
    try { json = JSON.parse(text); } catch { /* not JSON */ }
    return { status: r.status, headers: r.headers, json, text };
  };
  const login = async (username, password) => (await call('POST', '/api/auth/login', { body: { username, password } })).json.token;
  return { base, call, login, stop: () => child.kill() };
}
