// A day's work by the keyboard alone, in the real window: X key presses
// (xdotool) and nothing else; WebDriver only reads what the page shows.
// Sign in, open a folder, rename a file, share it, change the sync
// settings, run a query, open a terminal.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { testServices, waitFor } from './start.mjs';

export const options = { signedIn: false };

const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 });
// Presses the keys one after the other ("Tab", "shift+F10", "ctrl+k").
const press = (...keys) => xdo('key', '--delay', '80', ...keys);
// Types plain ASCII text (xdotool loses letters outside the keyboard map).
const type = (text) => xdo('type', '--delay', '40', text);

// What has the focus: its tag, role, name and the attributes the walk looks for.
const FOCUSED = `const e = document.activeElement;
  return { tag: e.tagName, role: e.getAttribute('role'), name: e.name || '', item: e.dataset.item || '',
           text: (e.getAttribute('aria-label') || e.textContent || '').trim(), tab: e.dataset.tab || '',
           placeholder: e.placeholder || '', value: e.value ?? '', selected: e.value ? e.value.slice(e.selectionStart, e.selectionEnd) : '',
           password: 'password' in e.dataset, setting: Boolean(e.closest('.sy-fields')), editor: Boolean(e.closest('[data-sql-editor]')),
           terminal: e.classList.contains('xterm-helper-textarea') };`;

export default (win) => {
  const focused = () => win.js(FOCUSED);
  const where = ({ value, selected, ...element }) => JSON.stringify(element);
  // Presses `key` (Tab unless told) until what has the focus passes `test`.
  async function until(test, what, { key = 'Tab', most = 90 } = {}) {
    for (let i = 0; ; i++) {
      const now = await focused();
      if (test(now)) return now;
      if (i >= most) throw new Error(`${key} ×${most} never reached ${what}; last at ${JSON.stringify(now)}`);
      press(key);
      // The page takes a key a moment after X has it: look again once the
      // focus has moved (what a field holds may still change meanwhile).
      const from = where(now);
      await waitFor(async () => where(await focused()) !== from, 3000, 'the focus to move').catch(() => {});
    }
  }
  // Opens a screen through the page search (Ctrl+K), as a keyboard user does.
  async function openScreen(label, path) {
    press('ctrl+k');
    await waitFor(async () => (await focused()).tag === 'INPUT', 20000, 'the search field');
    type(label);
    await waitFor(() => win.js('return document.body.innerText.includes(arguments[0]);', label), 20000, `"${label}" in the list`);
    press('Return');
    await waitFor(() => win.js('return location.pathname === arguments[0];', path), 20000, path);
    // The keyboard goes on into the screen, not back to the top of the page.
    await waitFor(() => win.js('return document.activeElement && document.activeElement !== document.body;'), 20000, 'the focus in the screen opened');
  }
  // Fills the field that has the focus: all of its text replaced by `text`.
  const retype = (text) => {
    press('ctrl+a');
    type(text);
  };

  return [
    [
      'sign in: Tab to "Giriş", the form starts in its first field, Enter signs in',
      async () => {
        // The keyboard goes to the window the pointer is over (no window manager here).
        const [x, y] = await win.screenPoint('body');
        xdo('mousemove', '--sync', String(x), String(y));
        await until((f) => f.tag === 'A' && f.text === 'Giriş', 'the "Giriş" link');
        press('Return');
        await waitFor(async () => (await focused()).name === 'username', 20000, 'the focused user name field');
        type('demo');
        press('Tab');
        type('demo-pass');
        press('Return');
        await win.find('.topbar *', { text: 'demo' });
      },
    ],
    [
      'files: Tab to a folder and open it; rename a file from its menu with its base name selected; share it',
      async () => {
        const { folderId } = await (await win.control('/__test/storage/walk', { username: 'demo' })).json();
        await win.control('/__test/storage/file', { username: 'demo', name: 'rapor.txt', folderId, base64: Buffer.from('merhaba\n').toString('base64') });
        await openScreen('Dosya Y', '/storage/files');
        await win.find('[data-item="Yürüyüş"]');
        await until((f) => f.item === 'Yürüyüş', 'the folder tile');
        press('Return');
        await win.find('[data-item="rapor.txt"]');
        await until((f) => f.item === 'rapor.txt', 'the file tile');
        press('shift+F10');
        await win.find('.ctx');
        await until((f) => f.role === 'menuitem' && f.text === 'Yeniden Adlandır', 'Yeniden Adlandır', { key: 'Down', most: 12 });
        press('Return');
        const field = await waitFor(async () => ((await focused()).tag === 'INPUT' ? focused() : null), 20000, 'the rename field');
        assert.deepEqual([field.value, field.selected], ['rapor.txt', 'rapor']);
        await win.screenshot('a11y-rename');
        type('ozet');
        press('Return');
        await win.find('[data-item="ozet.txt"]');
        assert.equal((await focused()).item, 'ozet.txt', 'the focus is back on the tile');

        press('Menu');
        await win.find('.ctx');
        await until((f) => f.role === 'menuitem' && f.text === 'Link Paylaş', 'Link Paylaş', { key: 'Down', most: 12 });
        press('Return');
        await win.find('[data-password]');
        await until((f) => f.password, 'the password field');
        type('gizli123');
        press('Return');
        await win.find('[data-link]', { timeout: 30000 });
        await win.screenshot('a11y-share');
        assert.ok((await win.requests()).some((r) => r.method === 'POST' && /share/i.test(r.path)), 'a share was made');
        press('Escape');
        await waitFor(() => win.js('return !document.querySelector("[data-link]") && document.activeElement?.dataset.item === "ozet.txt";'), 20000, 'the dialog closed, the focus on the tile');
      },
    ],
    [
      'sync settings: name this machine in its dialog, open the settings tab and save a field',
      async () => {
        await openScreen('Senkronizasyon', '/storage/sync');
        await waitFor(async () => (await focused()).name === 'deviceName', 30000, 'the focused device name');
        retype('Klavye PC');
        press('Return');
        await win.waitText('Cihaz kaydedildi');
        await until((f) => f.role === 'tab', 'the tab strip');
        await until((f) => f.tab === 'settings', 'the settings tab', { key: 'Right', most: 10 });
        press('Return');
        await win.find('.sy-fields input');
        await until((f) => f.setting, 'a retention field');
        retype('30');
        await until((f) => f.tag === 'BUTTON' && f.text === 'Kaydet', 'Kaydet');
        press('Return');
        await win.waitText('Ayarlar kaydedildi');
        await win.screenshotSizes('a11y-sync-settings');
      },
    ],
    [
      'database: the connection form by Tab, Enter in the password connects, a query runs',
      async () => {
        const t = testServices();
        if (!t.PG_TEST_HOST) return console.log('     skipped: no PG_TEST_* addresses (scripts/test-services start)');
        await openScreen('Database', '/server/database');
        for (const [placeholder, value] of [['Host', t.PG_TEST_HOST], ['Veritabanı', t.PG_TEST_DB], ['5432', t.PG_TEST_PORT], ['Kullanıcı', t.PG_TEST_USER], ['Parola', t.PG_TEST_PASSWORD]]) {
          await until((f) => f.placeholder === placeholder, `the field "${placeholder}"`);
          retype(value);
        }
        press('Return');
        await win.find('button[aria-label="Bağlantıyı kes"]', { timeout: 30000 });
        await until((f) => f.tab === 'query', 'the SQL tab');
        press('Return');
        await win.find('[data-sql-editor] .cm-content');
        await until((f) => f.editor, 'the editor');
        type('SELECT 6*7 AS n');
        press('ctrl+Return');
        await win.find('[data-grid] tbody td', { text: '42', timeout: 30000 });
        assert.equal(await win.js('return document.querySelectorAll(".cm-tooltip-autocomplete").length;'), 0, 'the completion list closed when the query ran');
        await win.screenshot('a11y-query');
      },
    ],
    [
      'terminal: the SSH form by Tab, Enter connects, a command answers',
      async () => {
        const t = testServices();
        if (!t.SSH_TEST_HOST) return console.log('     skipped: no SSH_TEST_* addresses (scripts/test-services start)');
        await openScreen('SSH', '/server/ssh');
        for (const [placeholder, value] of [['Host (örn. 1.2.3.4)', t.SSH_TEST_HOST], ['Kullanıcı', t.SSH_TEST_USER], ['22', t.SSH_TEST_PORT], ['Parola (ya da anahtar seç)', t.SSH_TEST_PASSWORD]]) {
          await until((f) => f.placeholder === placeholder, `the field "${placeholder}"`);
          retype(value);
        }
        press('Return');
        await win.find('[data-pane].active[data-status=connected]', { timeout: 30000 });
        await until((f) => f.terminal, 'the terminal');
        type('echo $((6*7))');
        press('Return');
        await waitFor(
          () => win.js('return [...document.querySelectorAll("[data-pane].active .xterm-rows > div")].some((d) => d.textContent.trim() === "42");'),
          20000,
          'the answer 42',
        );
        await win.screenshot('a11y-terminal');
      },
    ],
  ];
};
