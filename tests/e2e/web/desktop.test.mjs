// Desktop end-to-end: the built page inside the real program, driven through
// WebKitWebDriver (run under xvfb-run and dbus-run-session by web.sh).
// Argument: the program's path.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { openWindow, waitFor } from '../desktop/window.mjs';
import { runCases } from './harness.mjs';

const program = process.argv[2];
let failed = 1;
let win;
try {
  win = await openWindow(program);
  failed = await runCases([
    [
      'the page detects the shell and gets app_platform through the real bridge',
      async () => {
        assert.equal(await win.js('return await window.__OMNIDESK__.invoke("app_platform");'), 'linux-x86_64');
        await win.find('[title^="Uygulamadan çık"]');
        assert.equal(await win.js('return document.body.textContent.includes("Uygulamayı indir");'), false);
      },
    ],
    [
      'sign in against the stand-in and open a desktop-only screen',
      async () => {
        await win.signIn('demo', 'demo-pass');
        await win.goto('/server/ssh');
        await win.waitText('Sunucu — SSH');
        assert.ok((await win.requests()).some((r) => r.path === '/api/auth/login'));
        await win.screenshot('ssh');
      },
    ],
    [
      'downloads write into $DOWNLOAD/omnidesk beside an existing file; a cut body leaves no file',
      async () => {
        const dir = path.join(win.env.HOME, 'Downloads/omnidesk');
        mkdirSync(dir, { recursive: true });
        writeFileSync(path.join(dir, 'rapor.pdf'), 'eski');
        const add = async (fields) => (await win.control('/__test/storage/file', { username: 'demo', ...fields })).json();
        const file = await add({ name: 'rapor.pdf', size: 3000000 });
        const cut = await add({ name: 'kesik.pdf', size: 500000, cutAfter: 200000 });
        const task = (id, name, f) => ({ id, name, status: 'paused', loaded: 0, total: 0, srcPath: `/storage/download/${f.fileId}` });
        await win.js(
          `const invoke = window.__OMNIDESK__.invoke;
           const rid = await invoke('plugin:store|load', { path: 'downloads.json' });
           await invoke('plugin:store|set', { rid, key: 'tasks', value: arguments[0] });
           await invoke('plugin:store|save', { rid });`,
          [task(2, 'kesik.pdf', cut), task(1, 'rapor.pdf', file)],
        );
        // The store reads the list once per page life: load the page again.
        await win.js('setTimeout(() => location.reload()); return true;');
        await new Promise((r) => setTimeout(r, 1000));
        await win.find('button[aria-label="İndirilenler"]');
        await waitFor(async () => {
          await win.js(`const b = document.querySelector('button[aria-label="İndirilenler"]'); if (!document.querySelector('.downloads')) b.click();`);
          return win.js('return document.body.innerText.includes("Duraklatıldı · 0%");');
        }, 20000, 'the two paused tasks');
        await win.js(`for (const b of document.querySelectorAll('.task button[aria-label="Devam Et"]')) b.click();`);
        await win.waitText('Tamamlandı · açmak için tıkla');
        await win.find('.task.error');
        await win.screenshot('downloads');
        const sha = (name) => createHash('sha256').update(readFileSync(path.join(dir, name))).digest('hex');
        assert.equal(sha('rapor (1).pdf'), file.sha256);
        assert.equal(readFileSync(path.join(dir, 'rapor.pdf'), 'utf8'), 'eski');
        assert.equal(existsSync(path.join(dir, 'kesik.pdf')), false);
        assert.deepEqual(readdirSync(dir).sort(), ['rapor (1).pdf', 'rapor.pdf']);
      },
    ],
    [
      'a second start with mirola://share/abc routes the running page to /share/abc',
      async () => {
        const r = spawnSync(program, ['mirola://share/abc'], { env: win.env, timeout: 20000 });
        assert.equal(r.status, 0);
        await win.waitText('Paylaşılan dosya');
        assert.equal(await win.js('return location.pathname;'), '/share/abc');
      },
    ],
  ]);
} catch (e) {
  console.log(`FAIL desktop end-to-end set-up\n     ${(e && e.stack) || e}`);
} finally {
  await win?.close();
}
process.exit(failed ? 1 : 0);
