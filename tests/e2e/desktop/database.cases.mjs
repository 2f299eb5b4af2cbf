import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { client, pressAt, testServices, waitFor } from './start.mjs';

const psql = (t, sql) =>
  client('psql', ['-qAtX', '-v', 'ON_ERROR_STOP=1', '-h', t.PG_TEST_HOST, '-p', t.PG_TEST_PORT, '-U', t.PG_TEST_USER, '-d', t.PG_TEST_DB, '-c', sql], {
    PGPASSWORD: t.PG_TEST_PASSWORD,
  });
const mariadb = (t, sql) =>
  client('mariadb', ['-N', '-B', '-h', t.MYSQL_TEST_HOST, '-P', t.MYSQL_TEST_PORT, '-u', t.MYSQL_TEST_USER, t.MYSQL_TEST_DB, '-e', sql], {
    MYSQL_PWD: t.MYSQL_TEST_PASSWORD,
  });

// Connects the database screen through its form.
async function connect(win, { engine, host, port, database, user, password }) {
  await win.goto('/server/database');
  await win.waitText('Yeni Bağlantı');
  if (engine) {
    await win.click('.side .p-select');
    await win.click('li[role=option]', { text: engine });
  }
  // The form keeps what the last connection typed. WebDriver's clear sends no
  // input event, and the password field puts its value back when it gains
  // focus: empty the fields as typing would.
  await win.js(`for (const i of document.querySelectorAll('.side input')) {
                  i.value = '';
                  i.dispatchEvent(new Event('input', { bubbles: true }));
                }`);
  await win.fill('input[placeholder="Host"]', host);
  await win.fill('input[placeholder="Veritabanı"]', database);
  await win.fill('input[placeholder="5432"]', port);
  await win.fill('input[placeholder="Kullanıcı"]', user);
  await win.fill('input[placeholder="Parola"]', password);
  await win.click('button', { text: 'Bağlan' });
}

// Connects, opens `table` and edits the name of the row whose key is `key`;
// answers once the screen says it saved.
async function editDatabaseRow(win, { table, key, name, ...spec }) {
  await connect(win, spec);
  await win.click('[data-table] .tname', { text: table, timeout: 30000 });
  await win.find('[data-grid] tbody td', { text: key });
  await win.js(
    `[...document.querySelectorAll('[data-grid] tbody tr')].find((r) => r.querySelector('td').textContent.trim() === arguments[0])
       .querySelector('[aria-label="Düzenle"]').click();`,
    key,
  );
  // The dialog focuses its first field once it has opened: type after that.
  await waitFor(() => win.js('return document.activeElement?.name === "name";'), 20000, 'the focused name field');
  await win.fill('[data-row-dialog] input[name="name"]', name);
  await waitFor(() => win.js('return document.querySelector(\'[data-row-dialog] input[name="name"]\').value === arguments[0];', name), 20000, 'the typed name');
  await win.click('.p-dialog button', { text: 'Kaydet' });
  await win.find('[data-flash]', { text: 'Satır güncellendi' });
  // The grid reads the table again: the key shows with its new name.
  await waitFor(
    () => win.js(`return [...document.querySelectorAll('[data-grid] tbody tr')].some((r) => r.textContent.includes(arguments[0]) && r.querySelector('td').textContent.trim() === arguments[1]);`, name, key),
    20000,
    'the edited row in the grid',
  );
}

// Runs `sql` on the SQL tab; answers the grid's rows as lists of cell texts.
async function runQuery(win, sql) {
  await win.click('[data-tab="query"]');
  // Typed key by key, the editor takes a second or so a key under WebDriver:
  // replace what it holds by one input, as a paste or an input method does.
  await win.click('[data-sql-editor] .cm-content');
  await win.js("document.execCommand('selectAll');");
  await win.js("document.execCommand('insertText', false, arguments[0]);", sql);
  await waitFor(() => win.js("return document.querySelector('[data-sql-editor] .cm-content').textContent === arguments[0];", sql), 20000, 'the query in the editor');
  await win.click('button', { text: 'Çalıştır' });
  await win.find('[data-result-note]', { timeout: 30000 });
  return win.js("return [...document.querySelectorAll('[data-grid] tbody tr')].map((r) => [...r.querySelectorAll('td')].map((d) => d.textContent.trim()));");
}
export default (win) => [
  [
    'PostgreSQL: 147 characters typed at 18 ms a key land in the SQL editor as typed, as in a plain field (the lag of each is printed)',
    async () => {
      const t = testServices();
      if (!t.PG_TEST_HOST) return console.log('     skipped: no PG_TEST_* addresses (scripts/test-services start)');
      const text = "SELECT id, name FROM window_big WHERE name LIKE 'b%' AND id > 9007199254740992 OR name IS NULL ORDER BY id DESC, name ASC LIMIT 100 OFFSET 0; -- son";
      // The time from the last key until `read` answers the whole text.
      const typeInto = async (selector, read) => {
        pressAt(await win.screenPoint(selector));
        execFileSync('xdotool', ['type', '--delay', '18', text], { timeout: 60000 });
        const typed = Date.now();
        await waitFor(async () => (await read()) === text, 90000, `the typed text in ${selector}`);
        return Date.now() - typed;
      };
      await win.goto('/server/database');
      await win.waitText('Yeni Bağlantı');
      const field = 'input[placeholder="Veritabanı"]';
      await win.js('const e = document.querySelector(arguments[0]); e.value = ""; e.dispatchEvent(new Event("input")); return 1;', field);
      const plain = await typeInto(field, () => win.js('return document.querySelector(arguments[0]).value;', field));
      await connect(win, { host: t.PG_TEST_HOST, port: t.PG_TEST_PORT, database: t.PG_TEST_DB, user: t.PG_TEST_USER, password: t.PG_TEST_PASSWORD });
      await win.click('[data-tab="query"]', { timeout: 30000 });
      try {
        const editor = await typeInto('[data-sql-editor] .cm-content', () => win.js("return document.querySelector('[data-sql-editor] .cm-content').textContent;"));
        console.log(`     shown ${plain} ms (plain field), ${editor} ms (SQL editor) after the last key`);
      } finally {
        await win.click('button[aria-label="Bağlantıyı kes"]');
      }
    },
  ],
  [
    'PostgreSQL: the row with key 9007199254740993 is edited and no other; a query shows its rows',
    async () => {
      const t = testServices();
      if (!t.PG_TEST_HOST) return console.log('     skipped: no PG_TEST_* addresses (scripts/test-services start)');
      psql(t, `DROP TABLE IF EXISTS window_big;
               CREATE TABLE window_big (id bigint PRIMARY KEY, name text);
               INSERT INTO window_big VALUES (9007199254740992, 'b992'), (9007199254740993, 'b993'), (9007199254740994, 'b994');`);
      const spec = { host: t.PG_TEST_HOST, port: t.PG_TEST_PORT, database: t.PG_TEST_DB, user: t.PG_TEST_USER, password: t.PG_TEST_PASSWORD };
      await editDatabaseRow(win, { ...spec, table: 'window_big', key: '9007199254740993', name: 'duzenlendi' });
      await win.screenshot('database-pg');
      assert.equal(psql(t, 'SELECT id, name FROM window_big ORDER BY id'), '9007199254740992|b992\n9007199254740993|duzenlendi\n9007199254740994|b994\n');
      assert.deepEqual(await runQuery(win, 'SELECT id, name FROM window_big WHERE id > 9007199254740992 ORDER BY id'), [
        ['9007199254740993', 'duzenlendi'],
        ['9007199254740994', 'b994'],
      ]);
      await win.screenshot('database-pg-query');
      await win.screenshotSizes('database-pg-query');
      await win.click('button[aria-label="Bağlantıyı kes"]');
    },
  ],
  [
    'MariaDB: the row with BIGINT UNSIGNED key 18446744073709551615 is edited and no other',
    async () => {
      const t = testServices();
      if (!t.MYSQL_TEST_HOST) return console.log('     skipped: no MYSQL_TEST_* addresses (scripts/test-services start)');
      mariadb(t, `DROP TABLE IF EXISTS window_big;
                  CREATE TABLE window_big (id BIGINT UNSIGNED PRIMARY KEY, name VARCHAR(40));
                  INSERT INTO window_big VALUES (18446744073709551614, 'u614'), (18446744073709551615, 'u615'), (9007199254740993, 'b993');`);
      const spec = { host: t.MYSQL_TEST_HOST, port: t.MYSQL_TEST_PORT, database: t.MYSQL_TEST_DB, user: t.MYSQL_TEST_USER, password: t.MYSQL_TEST_PASSWORD };
      await editDatabaseRow(win, { ...spec, engine: 'MySQL (yakında)', table: 'window_big', key: '18446744073709551615', name: 'duzenlendi' });
      await win.screenshot('database-mariadb');
      assert.equal(mariadb(t, 'SELECT id, name FROM window_big ORDER BY id'), '9007199254740993\tb993\n18446744073709551614\tu614\n18446744073709551615\tduzenlendi\n');
      assert.deepEqual(await runQuery(win, 'SELECT id, name FROM window_big WHERE id > 18446744073709551614'), [['18446744073709551615', 'duzenlendi']]);
      await win.click('button[aria-label="Bağlantıyı kes"]');
    },
  ],
];
