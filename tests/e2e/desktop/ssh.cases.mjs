import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pressAt, shownElement, testServices, waitFor } from './start.mjs';
import { webProcesses } from './window.mjs';

// Types a line into the active terminal as its input element receives it.
export const typeLine = (win, text) =>
  win.js(
    `const area = document.querySelector('[data-pane].active .xterm-helper-textarea');
     area.focus();
     area.dispatchEvent(new InputEvent('input', { data: arguments[0], inputType: 'insertText', bubbles: true }));
     area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true }));`,
    text,
  );
export const terminalHasLine = (win, text) =>
  win.js('return [...document.querySelectorAll("[data-pane].active .xterm-rows > div")].some((d) => d.textContent.trim() === arguments[0]);', text);

// Opens the SSH screen and a terminal on the test server `ssh` (the SSH_TEST_* addresses).
export async function connectTerminal(win, ssh) {
  await win.goto('/server/ssh');
  await win.waitText('Yeni Bağlantı');
  await win.fill('input[placeholder="Host (örn. 1.2.3.4)"]', ssh.SSH_TEST_HOST);
  await win.fill('input[placeholder="Kullanıcı"]', ssh.SSH_TEST_USER);
  await win.fill('input[placeholder="22"]', ssh.SSH_TEST_PORT);
  await win.fill('input[placeholder="Parola (ya da anahtar seç)"]', ssh.SSH_TEST_PASSWORD);
  await win.click('button', { text: 'Bağlan' });
  await win.find('[data-pane].active[data-status=connected]', { timeout: 30000 });
}

// Takes the active terminal's SFTP panel (locked to the terminal) to `folder`
// and starts the download of its file `name`.
async function downloadFrom(win, folder, name) {
  await typeLine(win, `cd ${folder}`);
  await win.find('[data-pane].active [data-entry] .name', { text: name, timeout: 30000 });
  await win.js(
    `[...document.querySelectorAll('[data-pane].active [data-entry]')].find((r) => r.textContent.includes(arguments[0]))
       .querySelector('[aria-label="İndir"]').click(); return true;`,
    name,
  );
}

// A folder the SSH test user can write into, with `files` ({name: bytes or a
// size for a sparse file}); answers its path.
function serverFolder(ssh, files) {
  const folder = mkdtempSync('/tmp/omnidesk-ssh-window-');
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(folder, name);
    if (typeof content === 'number') {
      writeFileSync(file, '');
      truncateSync(file, content);
    } else writeFileSync(file, content);
  }
  const owner = spawnSync('id', ['-u', ssh.SSH_TEST_USER], { encoding: 'utf8' }).stdout.trim();
  if (process.getuid() === 0 && owner) for (const p of [folder, ...Object.keys(files).map((n) => path.join(folder, n))]) chownSync(p, Number(owner), -1);
  return folder;
}

export default (win) => [
  [
    'SSH against the OpenSSH test server: a command, the lock following cd, an SFTP download',
    async () => {
      const ssh = testServices();
      if (!ssh.SSH_TEST_HOST) return console.log('     skipped: no SSH_TEST_* addresses (scripts/test-services start)');
      const blob = randomBytes(300000);
      const folder = serverFolder(ssh, { 'blob.bin': blob });
      // The desktop's downloads folder of the fresh home, before the program first asks for it.
      mkdirSync(path.join(win.env.HOME, '.config'), { recursive: true });
      writeFileSync(path.join(win.env.HOME, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
      try {
        await connectTerminal(win, ssh);
        await typeLine(win, 'echo $((6*7))');
        await waitFor(() => terminalHasLine(win, '42'), 20000, 'the answer 42');
        // The terminal's first font is one the machine has, and every letter
        // takes one cell ("free software", not "f ree sof tware").
        const font = await win.js(
          `const family = getComputedStyle(document.querySelector('[data-pane].active .xterm-rows')).fontFamily;
           const ctx = document.createElement('canvas').getContext('2d');
           ctx.font = '13px ' + family;
           return { first: family.split(',')[0].trim().replace(/["']/g, ''), widths: [...'free software im'].map((c) => ctx.measureText(c).width) };`,
        );
        assert.equal(font.first, 'DejaVu Sans Mono');
        assert.ok(spawnSync('fc-list', [`:family=${font.first}`], { encoding: 'utf8' }).stdout.trim(), `${font.first} is installed`);
        assert.equal(new Set(font.widths).size, 1, JSON.stringify(font.widths));

        await win.click('[data-pane].active [data-sftp]');
        await win.find('[data-pane].active [data-entry]', { timeout: 30000 });
        await win.click('[data-pane].active [data-lock]');
        await typeLine(win, 'cd /usr');
        await win.find('[data-pane].active [data-entry] .name', { text: 'bin', timeout: 30000 });
        await win.screenshot('ssh-lock');
        await win.screenshotSizes('ssh-sftp');
        await downloadFrom(win, folder, 'blob.bin');
        await win.find('[data-download=done]', { timeout: 30000 });
        const landed = readFileSync(path.join(win.env.HOME, 'Downloads/omnidesk/blob.bin'));
        assert.ok(landed.equals(blob), 'the download is byte-identical');
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
  ],
  [
    'A flood of terminal output leaves the page answering and the shell usable',
    async () => {
      const ssh = testServices();
      if (!ssh.SSH_TEST_HOST) return console.log('     skipped: no SSH_TEST_* addresses (scripts/test-services start)');
      await connectTerminal(win, ssh);
      await typeLine(win, 'timeout 10 yes omnidesk-flood-0123456789abcdefghijklmnopqrstuvwxyz');
      await waitFor(() => terminalHasLine(win, 'omnidesk-flood-0123456789abcdefghijklmnopqrstuvwxyz'), 20000, 'the flood');
      let longest = 0;
      for (let i = 0; i < 8; i++) {
        const asked = Date.now();
        await win.js('return document.querySelectorAll("[data-pane]").length;');
        longest = Math.max(longest, Date.now() - asked);
        await new Promise((r) => setTimeout(r, 500));
      }
      await typeLine(win, 'echo af$((1+1))ter');
      await waitFor(() => terminalHasLine(win, 'af2ter'), 60000, 'the answer after the flood');
      assert.ok(longest < 5000, `the page took ${longest} ms to answer during the flood`);
    },
  ],
  [
    // Last in its window: WebKitWebDriver ends its session with the web process,
    // so what follows is seen and done as assistive technology and X input do.
    'a web process that ends with a terminal, an SFTP panel and a download open: all three come back and work, the notice says so and the page stays put',
    async () => {
      const ssh = testServices();
      if (!ssh.SSH_TEST_HOST) return console.log('     skipped: no SSH_TEST_* addresses (scripts/test-services start)');
      const small = randomBytes(5000);
      const bigSize = 6 * 1024 * 1024 * 1024;
      const folder = serverFolder(ssh, { 'a-small.txt': small, 'big.bin': bigSize });
      const downloads = path.join(win.env.HOME, 'Downloads/omnidesk');
      const pid = win.programPid();
      const open = () => win.js('return window.__OMNIDESK__.invoke("app_sessions");');
      try {
        // What the cases before left open is closed first, so the notice names this case's.
        await win.goto('/server/ssh');
        await win.js(`for (let i = 0; i < 20 && document.querySelector('[data-pane][data-status=connected]'); i++) {
                        document.querySelector('[data-pane]:not([data-status=empty]) [aria-label="Kapat"]').click();
                        await new Promise((r) => setTimeout(r, 100));
                      }
                      return true;`);
        await waitFor(async () => { const o = await open(); return !o.terminals.length && !o.sftp.length; }, 20000, 'the earlier sessions closed');
        await connectTerminal(win, ssh);
        await typeLine(win, `cd ${folder}`);
        await win.click('[data-pane].active [data-sftp]');
        await win.find('[data-pane].active [data-entry]', { timeout: 30000 });
        await win.click('[data-pane].active [data-lock]');
        await downloadFrom(win, folder, 'big.bin');
        await waitFor(async () => (await open()).transfers.length === 1, 20000, 'the download under way');
        const shown = (role, name) => shownElement(pid, role, name, { env: win.env });
        const side = await waitFor(() => shown('push button', 'Açık terminallere dön'), 20000, 'the button above the saved connections');
        const box = await win.js('return [screenX, screenY, outerWidth, outerHeight];');
        await win.screenshot('ssh-before-web-process-end');
        const web = webProcesses(pid);
        for (const p of web) process.kill(p, 'SIGKILL');

        const notice = 'Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi. Eşitleme arka planda sürüyor. Açık olanlar sayfaya geri geldi: 1 terminal, 1 SFTP paneli ve 1 aktarım.';
        await waitFor(() => shown('label', notice), 30000, 'the notice naming what came back');
        const back = await waitFor(() => webProcesses(pid).some((p) => !web.includes(p)) && shown('entry', 'Terminal input'), 60000, 'the terminal back');
        await win.screenshot('ssh-after-web-process-end', box);
        // The notice lies over the page: it moves nothing under the pointer.
        assert.deepEqual(shown('push button', 'Açık terminallere dön'), side, 'the side column in the same place');
        assert.ok(statSync(path.join(downloads, `big.bin`), { throwIfNoEntry: false }) === undefined, 'the download is not done yet');
        // It types into the same shell, in its folder.
        pressAt(back);
        execFileSync('xdotool', ['type', '--delay', '30', 'echo back-$((1+1)) > back.txt\n'], { timeout: 20000 });
        await waitFor(() => existsSync(path.join(folder, 'back.txt')) && readFileSync(path.join(folder, 'back.txt'), 'utf8') === 'back-2\n', 30000, 'the command typed after the reload');
        // The SFTP panel works on its session, in the folder it showed: its first file downloads.
        pressAt(await waitFor(() => shown('push button', 'İndir'), 30000, 'the SFTP panel back'));
        await waitFor(() => existsSync(path.join(downloads, 'a-small.txt')) && readFileSync(path.join(downloads, 'a-small.txt')).equals(small), 30000, 'a download from the panel after the reload');
        // The download that ran meanwhile ends whole and the list shows it done.
        await waitFor(() => statSync(path.join(downloads, 'big.bin'), { throwIfNoEntry: false })?.size === bigSize, 180000, 'the download that went on');
        await waitFor(() => shown('push button', 'Klasörü aç'), 30000, 'the download shown done');
        // The media notice the user put off before does not come back with the page.
        assert.equal(shown('push button', 'Daha sonra'), null);
      } finally {
        rmSync(folder, { recursive: true, force: true });
        // The driver lost its session with the web process and cannot end the program.
        process.kill(pid, 'SIGTERM');
      }
    },
  ],
];
