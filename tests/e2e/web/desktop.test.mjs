// Desktop end-to-end: the built page inside the real program, driven through
// WebKitWebDriver (run under xvfb-run and dbus-run-session by web.sh).
// Argument: the program's path.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { openWindow } from '../desktop/window.mjs';
import { runCases } from './harness.mjs';

const program = process.argv[2];
// A zip with a file, a folder and a file in it (argument: the zip's path).
const ZIP = `import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("a.txt", "merhaba")
    z.writestr("klasör/", "")
    z.writestr("klasör/b.txt", "x" * 1536)`;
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
      'a second start with mirola://share/abc routes the running page to /share/abc',
      async () => {
        const r = spawnSync(program, ['mirola://share/abc'], { env: win.env, timeout: 20000 });
        assert.equal(r.status, 0);
        await win.waitText('Paylaşılan dosya');
        assert.equal(await win.js('return location.pathname;'), '/share/abc');
      },
    ],
    [
      'archive: list a real zip chosen in the GTK chooser, extract it into a new folder',
      async () => {
        const home = win.env.HOME;
        const zip = path.join(home, 'örnek.zip');
        const made = spawnSync('/usr/bin/python3', ['-c', ZIP, zip], { encoding: 'utf8', timeout: 20000 });
        assert.equal(made.status, 0, made.stderr);
        const dest = path.join(home, 'cikti');
        mkdirSync(dest);
        const respond = (paths) => win.js("return await window.__OMNIDESK__.invoke('test_dialog_respond', arguments[0]);", { response: 'accept', paths });
        await win.goto('/tools/archive');
        await win.click('button', { text: 'Arşiv Seç' });
        const seen = await respond([zip]);
        assert.deepEqual([seen.action, seen.filters], ['open', ['Arşiv']]);
        await win.waitText('örnek.zip · 3 öğe');
        await win.waitText('1.5 KB');
        await win.screenshot('archive-list');
        await win.click('button', { text: 'Çıkar…' });
        assert.equal((await respond([dest])).action, 'select-folder');
        await win.waitText('3 öğe çıkarıldı');
        assert.equal(readFileSync(path.join(dest, 'klasör/b.txt'), 'utf8'), 'x'.repeat(1536));
        assert.equal(readFileSync(path.join(dest, 'a.txt'), 'utf8'), 'merhaba');
        await win.screenshot('archive-extracted');
      },
    ],
  ]);
} catch (e) {
  console.log(`FAIL desktop end-to-end set-up\n     ${(e && e.stack) || e}`);
} finally {
  await win?.close();
}
process.exit(failed ? 1 : 0);
