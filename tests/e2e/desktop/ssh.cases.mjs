import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chownSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { testServices, waitFor } from './start.mjs';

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

export default (win) => [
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
];
