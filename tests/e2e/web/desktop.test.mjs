// Desktop end-to-end: the built page inside the real program, driven through
// WebKitWebDriver (run under xvfb-run and dbus-run-session by web.sh).
// Argument: the program's path.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chownSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { openWindow, waitFor } from '../desktop/window.mjs';
import { runCases, top } from './harness.mjs';

// The addresses scripts/test-services wrote, or {} when it has not run.
function testServices() {
  const file = process.env.OMNIDESK_TEST_ENV || path.join(process.env.BUILD_DIR || path.join(top, 'build'), 'test-services/env');
  if (!existsSync(file)) return {};
  return Object.fromEntries(
    readFileSync(file, 'utf8')
      .split('\n')
      .filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
}

// Types a line into the active terminal as its input element receives it.
const typeLine = (win, text) =>
  win.js(
    `const area = document.querySelector('[data-pane].active .xterm-helper-textarea');
     area.focus();
     area.dispatchEvent(new InputEvent('input', { data: arguments[0], inputType: 'insertText', bubbles: true }));
     area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true }));`,
    text,
  );
const terminalHasLine = (win, text) =>
  win.js('return [...document.querySelectorAll("[data-pane].active .xterm-rows > div")].some((d) => d.textContent.trim() === arguments[0]);', text);

const program = process.argv[2];
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAHUlEQVR4nGP4z8BAEmIY1TCqYVTDqIZRDcNWAwBXXwH/9D8u1gAAAABJRU5ErkJggg==';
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
        await win.waitText('Yeni Bağlantı');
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
        // Load the page again, so that no pop-over stays over it for the next check, and
        // close the media-components notice the new page shows, as openWindow does.
        await win.js('setTimeout(() => location.reload()); return true;');
        await new Promise((r) => setTimeout(r, 1000));
        await win.find('button[aria-label="İndirilenler"]');
        if (!(await win.js('return (await window.__OMNIDESK__.invoke("sysdeps_check")).ok;'))) await win.click('button[data-back]', { text: 'Daha sonra' });
      },
    ],
    [
      'SSH against the OpenSSH test server: a command, the lock following cd, an SFTP download',
      async () => {
        const ssh = testServices();
        if (!ssh.SSH_TEST_HOST) return console.log('     skipped: no SSH_TEST_* addresses (scripts/test-services start)');
        const folder = mkdtempSync('/tmp/omnidesk-ssh-window-');
        const blob = randomBytes(300000);
        writeFileSync(path.join(folder, 'blob.bin'), blob);
        const owner = spawnSync('id', ['-u', ssh.SSH_TEST_USER], { encoding: 'utf8' }).stdout.trim();
        if (process.getuid() === 0 && owner) for (const p of [folder, path.join(folder, 'blob.bin')]) chownSync(p, Number(owner), -1);
        // The desktop's downloads folder of the fresh home, before the program first asks for it.
        mkdirSync(path.join(win.env.HOME, '.config'), { recursive: true });
        writeFileSync(path.join(win.env.HOME, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
        try {
          await win.goto('/server/ssh');
          await win.waitText('Yeni Bağlantı');
          await win.fill('input[placeholder="Host (örn. 1.2.3.4)"]', ssh.SSH_TEST_HOST);
          await win.fill('input[placeholder="Kullanıcı"]', ssh.SSH_TEST_USER);
          await win.fill('input[placeholder="22"]', ssh.SSH_TEST_PORT);
          await win.fill('input[placeholder="Parola (ya da anahtar seç)"]', ssh.SSH_TEST_PASSWORD);
          await win.click('button', { text: 'Bağlan' });
          await win.find('[data-pane].active[data-status=connected]', { timeout: 30000 });
          await typeLine(win, 'echo $((6*7))');
          await waitFor(() => terminalHasLine(win, '42'), 20000, 'the answer 42');

          await win.click('[data-pane].active [data-sftp]');
          await win.find('[data-pane].active [data-entry]', { timeout: 30000 });
          await win.click('[data-pane].active [data-lock]');
          await typeLine(win, 'cd /usr');
          await win.find('[data-pane].active [data-entry] .name', { text: 'bin', timeout: 30000 });
          await win.screenshot('ssh-lock');
          await typeLine(win, `cd ${folder}`);
          await win.find('[data-pane].active [data-entry] .name', { text: 'blob.bin', timeout: 30000 });
          await win.js(
            `[...document.querySelectorAll('[data-pane].active [data-entry]')].find((r) => r.textContent.includes('blob.bin'))
               .querySelector('[aria-label="İndir"]').click();`,
          );
          await win.find('[data-download=done]', { timeout: 30000 });
          const landed = readFileSync(path.join(win.env.HOME, 'Downloads/omnidesk/blob.bin'));
          assert.ok(landed.equals(blob), 'the download is byte-identical');
        } finally {
          rmSync(folder, { recursive: true, force: true });
        }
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
    [
      'chat: a pasted picture goes up through the upload bridge as one multipart request and shows',
      async () => {
        await win.control('/__test/friends', { a: 1, b: 2 });
        await win.goto('/home');
        await win.click('button[aria-label="Arkadaşlar"]');
        await waitFor(() => win.js('const r = [...document.querySelectorAll(".fp .row")].find((e) => e.textContent.includes("ayse")); r?.click(); return Boolean(r);'), 20000, 'the friend');
        await win.find('.fp textarea');
        const before = (await win.requests()).length;
        // A 16×16 PNG pasted into the message field, as a user pastes a screenshot.
        await win.js(
          `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
           const data = new DataTransfer();
           data.items.add(new File([bytes], 'kare.png', { type: 'image/png' }));
           document.querySelector('.fp textarea').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
           return true;`,
          PNG,
        );
        await win.find('.fp .bubble.mine img.pic');
        const sent = (await win.requests()).slice(before).filter((r) => r.path === '/api/chat/messages/file');
        assert.equal(sent.length, 1);
        assert.match(sent[0].headers['content-type'], /^multipart\/form-data; boundary=/);
        assert.ok(await win.js('return document.querySelector(".fp .bubble.mine img.pic").naturalWidth === 16;'));
        await win.screenshot('chat-picture');
        // The panel covers the top bar's button: close it as its own toggle does.
        await win.js('document.querySelector(\'button[aria-label="Arkadaşlar"]\').click(); return true;');
        await waitFor(async () => !(await win.js('return Boolean(document.querySelector(".fp"));')), 10000, 'the panel closed');
      },
    ],
    [
      'mail: an HTML mail shows its text in its frame; its script, refresh and form reach no URL handler',
      async () => {
        await win.control('/__test/mail/deliver', {
          address: 'demo@mirola.test',
          from: { name: 'Saldırgan', email: 'kotu@x.test' },
          subject: 'Tehlikeli',
          htmlBody:
            '<meta http-equiv="refresh" content="0;url=https://example.invalid/refresh">' +
            '<script>parent.document.body.dataset.pwned = "1"; location = "https://example.invalid/script"</script>' +
            '<img src="x" onerror="parent.document.body.dataset.pwned = 2">' +
            '<a href="https://example.invalid/link" target="_top">bağlantı</a><p>Görünen metin</p>',
        });
        await win.goto('/server/mail');
        await win.click('button', { text: 'Posta kutumu aç' });
        await waitFor(() => win.js('return [...document.querySelectorAll(".session .row")].some((r) => r.textContent.includes("Tehlikeli"));'), 20000, 'the mail in the list');
        await win.js('[...document.querySelectorAll(".session .row")].find((r) => r.textContent.includes("Tehlikeli")).click(); return true;');
        const frame = await win.find('iframe[sandbox=""]');
        await win.withFrame(frame, () => waitFor(() => win.js('return document.body.innerText.includes("Görünen metin");'), 20000, 'the text in the frame'));
        await new Promise((r) => setTimeout(r, 2000));
        assert.equal(await win.js('return document.body.dataset.pwned ?? null;'), null);
        assert.equal(await win.js('return location.pathname;'), '/server/mail');
        assert.deepEqual(win.urlsOpened(), []);
        await win.screenshot('mail-html');
        await win.click('button', { text: 'Kes' });
        await win.waitText('Bağlantı kesildi');
      },
    ],
    [
      'community: an uploaded script and a Linux version file arrive byte-exact; "Kopyala" fills the X clipboard',
      async () => {
        const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
        const text = `#!/bin/sh\necho "${randomBytes(8).toString('hex')}"\n`;
        await win.goto('/community/feed');
        await win.click('button', { text: 'Script Yükle' });
        await win.fill('input[placeholder="Script adı"]', 'Pencere betiği');
        await win.js(
          `const data = new DataTransfer();
           data.items.add(new File([arguments[0]], 'pencere.sh', { type: 'text/plain' }));
           const input = document.querySelector('.form input[type=file]');
           input.files = data.files;
           input.dispatchEvent(new Event('change'));
           return true;`,
          text,
        );
        await win.click('.form button', { text: 'Yükle' });
        await win.waitText('Yüklendi');
        const page = await (await fetch(`${win.api}/api/community?search=Pencere`)).json();
        const id = page.scripts[0].id;
        const stored = Buffer.from(await (await fetch(`${win.api}/api/community/${id}/download`)).arrayBuffer());
        assert.equal(sha(stored), sha(Buffer.from(text)));
        await win.fill('input[placeholder="Ara…"]', 'Pencere');
        await waitFor(() => win.js('return document.querySelectorAll(".card").length === 1;'), 10000, 'only the uploaded script');
        await win.click('.card button', { text: 'Kopyala' });
        await win.waitText('Script panoya kopyalandı');
        const clip = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 });
        assert.equal(clip.stdout, text);

        await win.goto('/community/apps');
        await win.click('.card h4', { text: 'Omni Notlar' });
        await win.find('.detail .tabs button', { text: 'İndirmeler' });
        await win.js('[...document.querySelectorAll(".detail .tabs button")].find((b) => b.textContent.trim() === "İndirmeler").click(); return true;');
        await win.find('.detail .files button');
        await win.js('[...document.querySelectorAll(".detail .files button")].find((b) => b.textContent.includes("linux")).click(); return true;');
        await win.waitText('İndirilenler klasörüne kaydedildi');
        const file = path.join(win.env.HOME, 'Downloads/omnidesk/omni-notlar.AppImage');
        await waitFor(() => existsSync(file), 10000, 'the version file on disk');
        assert.equal(sha(readFileSync(file)), sha(Buffer.from('linux build\n')));
        await win.screenshot('community-app');
        await win.click('.detail [data-back]');
      },
    ],
    [
      'game manager: "Çalıştır" answers 200 through the program\'s HTTP fetch',
      async () => {
        await win.goto('/gamemanager?p=1');
        await win.click('.gm .tabbtn', { text: 'API' });
        await win.click('button', { text: 'Çalıştır' });
        await win.find('.tag.good', { text: '200' });
        assert.ok(await win.js('return document.querySelector(".answer").textContent.includes(\'"valid": true\');'));
        await win.screenshot('gamemanager-api');
      },
    ],
  ]);
} catch (e) {
  console.log(`FAIL desktop end-to-end set-up\n     ${(e && e.stack) || e}`);
} finally {
  await win?.close();
}
process.exit(failed ? 1 : 0);
