// Desktop end-to-end: the built page inside the real program, driven through
// WebKitWebDriver (run under xvfb-run and dbus-run-session by web.sh).
// Argument: the program's path.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { openWindow } from '../desktop/window.mjs';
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
        await win.waitText('Yeni Bağlantı');
        assert.ok((await win.requests()).some((r) => r.path === '/api/auth/login'));
        await win.screenshot('ssh');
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
