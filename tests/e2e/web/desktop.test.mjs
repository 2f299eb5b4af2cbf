// Desktop end-to-end: the built page inside the real program, driven through
// WebKitWebDriver (run under xvfb-run and dbus-run-session by web.sh).
// Argument: the program's path.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chownSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { openWindow, waitFor } from '../desktop/window.mjs';
import { freePort, runCases, top } from './harness.mjs';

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

// Runs a client of the test servers; answers its output, or throws its error text.
function client(cmd, args, env = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 20000, env: { ...process.env, ...env } });
  if (r.status !== 0) throw new Error(`${cmd}: ${r.stderr || r.error}`);
  return r.stdout;
}
const psql = (t, sql) =>
  client('psql', ['-qAtX', '-v', 'ON_ERROR_STOP=1', '-h', t.PG_TEST_HOST, '-p', t.PG_TEST_PORT, '-U', t.PG_TEST_USER, '-d', t.PG_TEST_DB, '-c', sql], {
    PGPASSWORD: t.PG_TEST_PASSWORD,
  });
const mariadb = (t, sql) =>
  client('mariadb', ['-N', '-B', '-h', t.MYSQL_TEST_HOST, '-P', t.MYSQL_TEST_PORT, '-u', t.MYSQL_TEST_USER, t.MYSQL_TEST_DB, '-e', sql], {
    MYSQL_PWD: t.MYSQL_TEST_PASSWORD,
  });
const clusterCli = (t, ...args) => {
  const [host, port] = t.REDIS_CLUSTER_NODES.split(',')[0].split(':');
  return client('redis-cli', ['-c', '-h', host, '-p', port, '--no-auth-warning', ...args], { REDISCLI_AUTH: t.REDIS_CLUSTER_PASSWORD });
};

// Connects the database screen through its form, opens `table` and edits the
// name of the row whose key is `key`; answers once the screen says it saved.
async function editDatabaseRow(win, { engine, host, port, database, user, password, table, key, name }) {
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

// The hub invocations the stand-in saw, in order.
const hubCalls = async (win) => (await fetch(`${win.api}/__test/hub/invocations`)).json();

// Signs out through the top bar.
async function signOut(win) {
  await win.click('button[aria-label="Oturumu kapat"]');
  await win.find('a', { text: 'Giriş' });
}

// The bearer token of the window's latest sign-in, as its later requests carry it.
async function windowToken(win) {
  const log = await win.requests();
  const login = log.findLastIndex((r) => r.path === '/api/auth/login');
  const auth = log.slice(login + 1).map((r) => r.headers.authorization).find((a) => a && a.startsWith('Bearer '));
  return auth.slice('Bearer '.length);
}

// Puts text on the X clipboard as another program would; xclip keeps serving it in the background.
function copyWithXclip(text) {
  const r = spawnSync('xclip', ['-selection', 'clipboard', '-i'], { input: text, stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
  if (r.status !== 0) throw new Error(`xclip: ${r.error || r.status}`);
}

// The ALSA devices of the voice checks in the window's home: "nullout" plays
// into nothing, "tone" captures a 440 Hz tone, the default captures silence.
function writeVoiceDevices(env) {
  const dir = path.join(env.XDG_CONFIG_HOME || path.join(env.HOME, '.config'), 'alsa');
  mkdirSync(dir, { recursive: true });
  const frames = 48000;
  const tone = Buffer.alloc(frames * 8);
  for (let i = 0; i < frames; i++) {
    const v = 0.5 * Math.sin((2 * Math.PI * 440 * i) / frames);
    tone.writeFloatLE(v, i * 8);
    tone.writeFloatLE(v, i * 8 + 4);
  }
  const raw = path.join(dir, 'tone.raw');
  writeFileSync(raw, tone);
  writeFileSync(path.join(dir, 'asoundrc'), [
    'pcm.!default { type asym capture.pcm "silence" playback.pcm "hw:99" }',
    'pcm.nullout { type null }',
    'pcm.silence { type null }',
    `pcm.tone { type file slave.pcm "null" file "/dev/null" infile "${raw}" format "raw" }`,
    '',
  ].join('\n'));
}

// The voice server stand-in with its control API on a free loopback port.
async function startVoiceServer() {
  const port = await freePort();
  const child = spawn(process.execPath, [path.join(top, 'tests/standin/voice/server.js'), '--port', String(port)], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, p, body) => {
    const r = await fetch(base + p, { method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    if (!r.ok) throw new Error(`voice server ${p}: ${r.status}`);
    return r.json().catch(() => null);
  };
  await waitFor(() => fetch(`${base}/servers/0/log`).then(() => true, () => false), 10000, 'the voice server');
  return { call, stop: () => child.kill('SIGTERM') };
}

// Records, from now on, the percentages in the inline style of elements
// matching the selector (a progress bar's width, a ring's gradient).
const recordValues = (win, selector) =>
  win.js(
    `window.__values = [];
     const note = () => {
       for (const e of document.querySelectorAll(arguments[0])) {
         const m = /(\\d+(?:\\.\\d+)?)%/.exec(e.getAttribute('style') || '');
         if (m) window.__values.push(Number(m[1]));
       }
     };
     window.__observer?.disconnect();
     window.__observer = new MutationObserver(note);
     window.__observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['style'] });
     return true;`,
    selector,
  );
const recordedValues = (win) => win.js('window.__observer.disconnect(); return window.__values;');
// Opens the screen at `at`, records the percentages of `progress` and chooses a
// new file of 10 MiB of random bytes, named `name`, for the file input; answers its bytes.
async function chooseTenMiB(win, name, { at, input, progress }) {
  const bytes = randomBytes(10 * 1024 * 1024);
  const file = path.join(win.env.HOME, name);
  writeFileSync(file, bytes);
  await win.goto(at);
  await win.find(input);
  await recordValues(win, progress);
  await win.chooseFile(input, file);
  return bytes;
}
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// A one-page PDF saying "Merhaba PDF", with a correct cross-reference table.
function onePagePdf() {
  const text = 'BT /F1 24 Tf 72 720 Td (Merhaba PDF) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}
const PDF = onePagePdf();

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
    [
      'Redis cluster: keys spread over the slots show in the tree; an edited hash value reads back',
      async () => {
        const t = testServices();
        if (!t.REDIS_CLUSTER_NODES) return console.log('     skipped: no REDIS_CLUSTER_* addresses (scripts/test-services start)');
        const prefix = `window${process.pid}`;
        const keys = Array.from({ length: 12 }, (_, i) => `${prefix}:${i}`);
        for (const key of keys) clusterCli(t, 'SET', key, 'v');
        clusterCli(t, 'HSET', `${prefix}:hash`, 'ad', 'eski', 'sayı', '1');
        const slots = new Set(keys.map((key) => clusterCli(t, 'CLUSTER', 'KEYSLOT', key).trim()));
        assert.ok(slots.size > 1, 'the keys are on several slots');
        const [host, port] = t.REDIS_CLUSTER_NODES.split(',')[0].split(':');
        try {
          await win.goto('/server/redis');
          await win.waitText('Yeni Bağlantı');
          await win.fill('input[placeholder="Host"]', host);
          await win.fill('input[placeholder="6379"]', port);
          await win.fill('input[placeholder="Parola (opsiyonel)"]', t.REDIS_CLUSTER_PASSWORD);
          await win.click('label.check');
          await win.click('button', { text: 'Bağlan' });
          await win.click('[data-folder] .name', { text: prefix, timeout: 30000 });
          const shown = await win.js('return [...document.querySelectorAll("[data-key]")].map((e) => e.dataset.key).filter((k) => k.startsWith(arguments[0]));', `${prefix}:`);
          assert.deepEqual(shown.sort(), [...keys, `${prefix}:hash`].sort());
          await win.click(`[data-key="${prefix}:hash"]`);
          // WebDriver's clear fires a change, which saves the empty value and
          // shows the key again; typing meanwhile would be cut by that
          // refresh, so the field is emptied first and typed into once it shows
          // the empty value.
          const field = '[data-key-view] input[name="ad"]';
          await win.fill(field, '\uE003'); // clear, then a Backspace key: WebDriver sends at least one key
          await waitFor(() => clusterCli(t, 'HGET', `${prefix}:hash`, 'ad') === '\n', 20000, 'the emptied value in the cluster');
          await win.find('[data-flash]', { text: 'Kaydedildi' });
          await win.fill(field, 'yeni deger\uE007');
          await waitFor(() => clusterCli(t, 'HGET', `${prefix}:hash`, 'ad') === 'yeni deger\n', 20000, 'the new value in the cluster');
          await win.find('[data-flash]', { text: 'Kaydedildi' });
          assert.equal(clusterCli(t, 'HGET', `${prefix}:hash`, 'sayı'), '1\n');
          await win.screenshot('redis-cluster');
          await win.click('button', { text: 'Bağlantıyı kes' });
        } finally {
          for (const key of [...keys, `${prefix}:hash`]) clusterCli(t, 'DEL', key);
        }
      },
    ],
    [
      'a second start with mirola://share/abc routes the running page to /share/abc',
      async () => {
        const r = spawnSync(program, ['mirola://share/abc'], { env: win.env, timeout: 20000 });
        assert.equal(r.status, 0);
        // No share "abc" exists at the stand-in: the public page says so.
        await win.waitText('Dosya bulunamadı ya da paylaşım süresi dolmuş.');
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
      'archive: create a zip of a folder, list and extract it byte for byte; a tar.gz extracts',
      async () => {
        const home = win.env.HOME;
        const folder = path.join(home, 'proje');
        mkdirSync(path.join(folder, 'alt'), { recursive: true });
        const blob = randomBytes(70000);
        writeFileSync(path.join(folder, 'not.txt'), 'proje notu');
        writeFileSync(path.join(folder, 'alt/veri.bin'), blob);
        const respond = (paths) => win.js("return await window.__OMNIDESK__.invoke('test_dialog_respond', arguments[0]);", { response: 'accept', paths });
        const zip = path.join(home, 'yedek.zip');
        await win.goto('/tools/archive');
        await win.click('button', { text: 'Oluştur' });
        await win.click('button', { text: 'Klasör Ekle' });
        assert.equal((await respond([folder])).action, 'select-folder');
        await win.waitText(folder);
        await win.click('button', { text: 'Oluştur…' });
        assert.equal((await respond([zip])).action, 'save');
        await win.waitText('Arşiv oluşturuldu');
        await win.screenshot('archive-created');
        const listed = spawnSync('/usr/bin/python3', ['-c', 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))', zip], { encoding: 'utf8', timeout: 20000 });
        assert.equal(listed.status, 0, listed.stderr);

        await win.click('button', { text: 'Çıkar' });
        await win.click('button', { text: 'Arşiv Seç' });
        await respond([zip]);
        await win.waitText(`yedek.zip · ${listed.stdout.trim()} öğe`);
        const dest = path.join(home, 'açılan');
        mkdirSync(dest);
        await win.click('button', { text: 'Çıkar…' });
        await respond([dest]);
        await win.waitText(`${listed.stdout.trim()} öğe çıkarıldı`);
        assert.equal(readFileSync(path.join(dest, 'proje/not.txt'), 'utf8'), 'proje notu');
        assert.ok(readFileSync(path.join(dest, 'proje/alt/veri.bin')).equals(blob));

        const tgz = path.join(home, 'paket.tar.gz');
        const made = spawnSync('/usr/bin/tar', ['-czf', tgz, '-C', home, 'proje'], { timeout: 20000 });
        assert.equal(made.status, 0);
        await win.click('button', { text: 'Arşiv Seç' });
        await respond([tgz]);
        await win.waitText('paket.tar.gz');
        const out = path.join(home, 'tar-çıktı');
        mkdirSync(out);
        await win.click('button', { text: 'Çıkar…' });
        await respond([out]);
        await win.waitText('Çıkarıldı');
        assert.ok(readFileSync(path.join(out, 'proje/alt/veri.bin')).equals(blob));
        await win.screenshot('archive-tar');
      },
    ],
    [
      'network: own IP, DNS, headers, ping to open and closed loopback ports, site check',
      async () => {
        const port = new URL(win.api).port;
        const closed = await freePort();
        const panel = '[role="tabpanel"][data-p-active="true"]';
        const tab = (name) => win.click('[role="tab"]', { text: name });
        await win.goto('/tools/network');
        await win.waitText('127.0.0.1');
        await win.screenshot('network-myip');

        await tab('DNS');
        await win.fill(`${panel} input`, 'example.test');
        await win.click(`${panel} button`, { text: 'Sorgula' });
        await win.waitText('192.0.2.10');
        await win.waitText('2001:db8::10');

        await tab('Headers');
        await win.fill(`${panel} input`, `${win.api}/net/raw-header`);
        await win.click(`${panel} button`, { text: 'Getir' });
        await waitFor(() => win.js(`return [...document.querySelectorAll('${panel} td')].some((c) => c.textContent.trim().toLowerCase() === 'set-cookie');`), 20000, 'the set-cookie header');
        await win.screenshot('network-headers');

        await tab('Ping');
        const ping = async (host, p, count, answer) => {
          await win.fill(`${panel} input[placeholder="port"]`, String(p));
          await win.fill(`${panel} input[type="number"]:not([placeholder])`, String(count));
          await win.click(`${panel} button`, { text: 'Ping' });
          await win.waitText(answer);
        };
        await win.fill(`${panel} input:not([type="number"])`, '127.0.0.1');
        await ping('127.0.0.1', port, 3, '3/3 yanıt');
        await ping('127.0.0.1', closed, 2, '0/2 yanıt');
        await win.screenshot('network-ping');

        await tab('Site Kontrol');
        await win.fill(`${panel} input`, `127.0.0.1:${port}`);
        await win.click(`${panel} button`, { text: 'Kontrol' });
        await win.find(`${panel} .card`);
        const [https, http] = await win.js(`return [...document.querySelectorAll('${panel} .card')].map((c) => c.innerText);`);
        assert.match(https, /^HTTPS\s+Erişilemez/);
        assert.match(http, /^HTTP\s+404 /);
        await win.screenshot('network-site');
      },
    ],
    [
      'watch party: the host picks an audio file; without media components the notice takes the player\'s place',
      async () => {
        await win.control('/__test/storage/file', { username: 'demo', name: 'ses.wav', contentType: 'audio/wav', base64: 'UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgAZGF0YQAAAAA=' });
        await win.goto('/media/watch-party');
        await win.click('button', { text: 'Yeni Oda' });
        await win.fill('[data-name]', 'Pencere');
        await win.click('[data-create]');
        await win.waitText('Henüz video seçilmedi.');
        await win.click('[data-pick]');
        await waitFor(() => win.js('const e = [...document.querySelectorAll("[data-item]")].find((x) => x.textContent.includes("ses.wav")); e?.click(); return Boolean(e);'), 20000, 'the file in the picker');
        await win.waitText('🎞 ses.wav');
        await win.waitText('Video/ses oynatma için sistem bileşenleri eksik');
        assert.equal(await win.js('return document.querySelectorAll("video").length;'), 0);
        await win.screenshot('watchparty-room');
        await win.click('button', { text: 'Geri' });
        await win.click('[data-close]');
        await win.waitText('Henüz oda açmadın.');
      },
    ],
    [
      'voice: "tone" and "nullout" picked, the seeded room joined; the own row speaks, u2\'s datagrams mark u2; mute unmarks',
      async () => {
        writeVoiceDevices(win.env);
        const voiceServer = await startVoiceServer();
        try {
          await voiceServer.call('POST', '/servers', { port: 7777 });
          await win.control('/__test/voice/rooms', { rooms: [{ roomId: 'genel', maxUsers: 8, users: [{ userId: '1', displayName: 'demo' }, { userId: 'u2', displayName: 'u2' }] }] });
          await win.goto('/community/voice');
          await win.click('button[title="Ses cihazları"]');
          const pick = (name, value) => win.js(
            `const s = document.querySelector('select[name="' + arguments[0] + '"]');
             if (![...s.options].some((o) => o.value === arguments[1])) return false;
             s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true })); return true;`, name, value);
          await waitFor(() => pick('input', 'tone'), 20000, 'the tone input');
          await waitFor(() => pick('output', 'nullout'), 20000, 'the nullout output');
          await win.js('document.querySelector(".p-dialog-close-button")?.click(); return true;');
          await waitFor(() => win.js('const r = [...document.querySelectorAll(".room")].find((e) => e.querySelector(".room-id")?.textContent === "genel"); r?.querySelector("button")?.click(); return Boolean(r);'), 20000, 'the room');
          const row = (name) => win.js('return [...document.querySelectorAll(".members li")].find((l) => l.querySelector(".name")?.textContent.startsWith(arguments[0]))?.classList.contains("speaking") ?? null;', name);
          await waitFor(() => row('demo'), 20000, 'the own row speaking');
          await waitFor(() => win.js('return Boolean(document.querySelector(".meter.lit"));'), 20000, 'the meter lit');
          await win.screenshot('voice-room');

          const audio = (seq) => `05${seq.toString(16).padStart(4, '0')}02${Buffer.from('u2').toString('hex')}${'ff'.repeat(960)}`;
          for (let i = 1; i <= 5; i++) await voiceServer.call('POST', '/servers/7777/send', { hex: audio(i) });
          await waitFor(() => row('u2'), 10000, 'u2 speaking');
          await waitFor(async () => (await row('u2')) === false, 1500, 'u2 quiet again');

          await win.click('button[title="Sustur"]');
          await waitFor(async () => (await row('demo')) === false, 5000, 'the muted own row quiet');
          await win.click('button[title="Odadan ayrıl"]');
        } finally {
          voiceServer.stop();
        }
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
      'a note picture goes through the chunked sender and arrives byte-exact',
      async () => {
        const bytes = Buffer.concat([Buffer.from(PNG, 'base64'), randomBytes(300000)]);
        await win.goto('/storage/notes');
        await win.click('button', { text: 'Yeni Not' });
        await win.fill('.dlg input', 'Resimli not');
        await win.click('.dlg button', { text: 'Kaydet' });
        await win.waitText('Oluşturuldu — şimdi resim/hatırlatıcı ekleyebilirsin');
        await win.js(
          `const input = document.querySelector('.dlg input[type=file]');
           const data = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
           const list = new DataTransfer();
           list.items.add(new File([data], 'resim.png', { type: 'image/png' }));
           input.files = list.files;
           input.dispatchEvent(new Event('change', { bubbles: true }));`,
          bytes.toString('base64'),
        );
        await win.waitText('Resim eklendi');
        const [image] = await (await fetch(`${win.api}/__test/notes/images`)).json();
        assert.deepEqual([image.fileName, image.size, image.sha256], ['resim.png', bytes.length, createHash('sha256').update(bytes).digest('hex')]);
        assert.ok((await win.requests()).some((r) => r.path === `/api/notes/${image.noteId}/images` && r.headers['content-type'].startsWith('multipart/form-data')));
        await win.find('.dlg .pic img');
        await win.screenshot('note-picture');
        // The editor covers the window: the next checks need it closed.
        await win.click('.dlg button[data-back]', { text: 'Kapat' });
        await waitFor(() => win.js('return !document.querySelector(".dlg");'), 10000, 'the note editor closed');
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
        // Opening the project puts it on "Genel": pick "API" once it is open.
        await waitFor(async () => {
          await win.js('[...document.querySelectorAll(".gm .tabbtn")].find((b) => b.textContent.trim() === "API")?.click(); return true;');
          return win.js('return document.querySelector(".gm .tabbtn.on")?.textContent.trim() === "API" && [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Çalıştır");');
        }, 20000, 'the API tab');
        await win.click('button', { text: 'Çalıştır' });
        await win.find('.tag.good', { text: '200' });
        assert.ok(await win.js('return document.querySelector(".answer").textContent.includes(\'"valid": true\');'));
        await win.screenshot('gamemanager-api');
      },
    ],
    [
      'sync: register this machine, add a folder chosen in the real picker; a written file reaches the stand-in and the screen; the clipboard goes to the pool',
      async () => {
        const folder = path.join(win.env.HOME, 'Senkron');
        mkdirSync(folder);
        await win.goto('/storage/sync');
        // The first visit offers the naming form at once; closed, the welcome's button brings it back.
        await win.waitText('Bu cihaza bir ad ver');
        await win.click('button', { text: 'Vazgeç' });
        await win.click('button', { text: 'Cihazı kaydet' });
        await win.waitText('Bu cihaza bir ad ver');
        await win.fill('input[name=deviceName]', 'Pencere PC');
        await win.click('button', { text: 'Kaydet' });
        await win.waitText('Cihaz kaydedildi');
        await win.click('button', { text: 'Klasör ekle' });
        await win.click('[data-pick]');
        const seen = await win.js("return await window.__OMNIDESK__.invoke('test_dialog_respond', arguments[0]);", { response: 'accept', paths: [folder] });
        assert.equal(seen.action, 'select-folder');
        await win.click('button', { text: 'Ekle' });
        await win.waitText('Klasör senkrona eklendi');
        mkdirSync(path.join(folder, 'notlar'));
        writeFileSync(path.join(folder, 'notlar/a.txt'), 'merhaba');
        const summary = async () => (await fetch(`${win.api}/__test/sync/summary?user=1`)).json();
        await waitFor(async () => (await summary()).nodes.some((n) => n.path.endsWith('notlar/a.txt')), 30000, 'the committed file');
        await win.click('[data-root=Senkron] button');
        await win.click('[data-node$="notlar"] button');
        await win.find('[data-node$="notlar/a.txt"] .sy-state', { text: 'Eşit' });
        await win.waitText('Her şey güncel');
        await win.screenshot('sync-files');
        await win.click('[data-tab=activity]');
        await win.waitText('ekledi');

        // xclip holds the X clipboard in the foreground until it is ended.
        const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard'], { stdio: ['pipe', 'ignore', 'ignore'] });
        owner.stdin.end('pencereden pano');
        try {
          await win.click('[data-tab=clipboard]');
          // A newly registered machine sends no kind until the user turns it on.
          await win.click('.cp-bar button[title^="Oto gönder ayarları"]');
          const text = '.cp-options label:nth-of-type(2) input[type=checkbox]';
          await win.find(text);
          assert.equal(await win.js('return document.querySelector(arguments[0]).checked;', text), false);
          await win.click(text);
          await win.waitText('Pano ayarı kaydedildi');
          await win.click('button', { text: 'Şu anki panoyu gönder' });
          await win.waitText('Pano havuza gönderildi');
          await waitFor(() => win.js('return document.querySelector(\'[data-group="Pencere PC"]\')?.textContent.includes("pencereden pano");'), 20000, 'the pool item');
          await win.screenshot('clipboard-pool');
        } finally {
          owner.kill('SIGTERM');
        }
      },
    ],
    // The assistant's access to this device and the hub's relays, all as the demo
    // account with this window's program registered as one of its sync devices.
    [
      'hub at sign-in: RegisterAgentDevice with this device\'s id and key, sync_start\'s requests with the token',
      async () => {
        await win.js('await window.__OMNIDESK__.invoke("sync_register", { token: "tok-1", api: arguments[0], name: "Pencere", platform: "linux", roots: [] }); return true;', win.api);
        const here = await win.js('return await window.__OMNIDESK__.invoke("agent_identity");');
        assert.ok(here && here.deviceId && here.deviceKey, 'a sync device after registering');
        const before = (await hubCalls(win)).length;
        await signOut(win);
        await win.signIn();
        const token = await windowToken(win);
        await waitFor(
          async () => (await hubCalls(win)).slice(before).some((c) => c.target === 'RegisterAgentDevice' && c.user === 1 && c.arguments[0] === here.deviceId && c.arguments[1] === here.deviceKey),
          20000,
          'RegisterAgentDevice with the device\'s keys',
        );
        // sync_start asks for the device's ignore rules first, as this device with the new token.
        const started = await waitFor(async () => {
          const log = await win.requests();
          return log.slice(log.findLastIndex((r) => r.path === '/api/auth/login')).find((r) => r.path === '/api/sync/ignore');
        }, 20000, 'sync_start\'s request');
        assert.equal(started.query.deviceId, String(here.deviceId));
        assert.equal(started.headers.authorization, `Bearer ${token}`);
        assert.deepEqual([started.headers['x-sync-device'], started.headers['x-sync-key']], [String(here.deviceId), here.deviceKey]);
      },
    ],
    [
      '"/profile?tab=agent": "bu cihaz" turned on sends the device\'s sync keys; turning another device off goes out without them',
      async () => {
        const here = await win.js('return await window.__OMNIDESK__.invoke("agent_identity");');
        await win.control('/__test/agent/devices', { devices: [{ deviceId: 9100, name: 'Ofis', enabled: true, allowAll: true, key: 'ofis-key' }] });
        await win.goto('/profile?tab=agent');
        await win.find(`[data-device="${here.deviceId}"] .tag`, { text: 'bu cihaz' });
        await win.click(`[data-device="${here.deviceId}"] .p-toggleswitch`);
        await win.waitText('Asistan erişimi kaydedildi');
        const puts = (await (await fetch(`${win.api}/__test/agent/tok-1`)).json()).devices.filter((d) => d.id === String(here.deviceId));
        assert.deepEqual(puts.at(-1).headers, { device: String(here.deviceId), key: true });
        assert.equal(puts.at(-1).body.enabled, true);
        await win.find(`[data-device="${here.deviceId}"] .p-radiobutton`);
        await win.screenshot('agent-access-on');

        await win.click('[data-device="9100"] .p-toggleswitch');
        await win.waitText('Asistan erişimi kapatıldı');
        const other = (await (await fetch(`${win.api}/__test/agent/tok-1`)).json()).devices.filter((d) => d.id === '9100');
        assert.deepEqual([other.at(-1).headers, other.at(-1).body.enabled], [{ device: null, key: false }, false]);
      },
    ],
    [
      'a pushed ssh_exec job runs on the OpenSSH test server: the side rail while it runs, the result at the platform, "Komut" "tamam"',
      async () => {
        const ssh = testServices();
        if (!ssh.SSH_TEST_HOST) return console.log('     skipped: no SSH_TEST_* addresses (scripts/test-services start)');
        const here = await win.js('return await window.__OMNIDESK__.invoke("agent_identity");');
        await fetch(`${win.api}/__test/agent/tok-1/connections/77`, {
          method: 'PUT',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({
            body: { id: 77, name: 'Test sshd', connectionData: { host: ssh.SSH_TEST_HOST, port: Number(ssh.SSH_TEST_PORT), username: ssh.SSH_TEST_USER, password: ssh.SSH_TEST_PASSWORD } },
          }),
        });
        const job = { jobId: 'ssh-job-1', kind: 'ssh_exec', connectionId: 77, connectionName: 'Test sshd', args: { command: 'sleep 2; echo $((6*7))' } };
        await win.control('/__test/agent/jobs', { deviceId: here.deviceId, jobs: [{ ...job, status: 'queued' }] });
        await win.goto('/profile?tab=agent');
        await win.click('.jobs-head [aria-label="Yenile"]');
        await win.find('.job-table td', { text: 'kuyrukta' });
        await win.control('/__test/hub/push', { user: 1, target: 'DeviceAgentJob', arguments: [job] });
        await win.find('.rail .job');
        await win.screenshot('agent-job-running');
        const result = await waitFor(async () => {
          const { results } = await (await fetch(`${win.api}/__test/agent/tok-1`)).json();
          return results.find((r) => r.jobId === job.jobId && r.body.status !== 'running');
        }, 30000, 'the job\'s result');
        assert.equal(result.body.status, 'done', JSON.stringify(result.body));
        assert.deepEqual([result.body.result.exitCode, result.body.result.stdout], [0, '42\n']);
        await win.find('.job-table td', { text: 'tamam' });
        const row = await win.js('return [...document.querySelector(".job-table tbody tr").querySelectorAll("td")].slice(0, 4).map((d) => d.textContent.trim());');
        assert.deepEqual(row, ['Komut', 'Test sshd', job.args.command, 'tamam']);
        await waitFor(() => win.js('return !document.querySelector(".rail .job");'), 20000, 'the rail without the finished job');
        await win.screenshot('agent-job-done');
      },
    ],
    [
      'a pushed ClipboardAdded text from an auto-receive device reaches the X clipboard, with the "Pano" notice',
      async () => {
        await win.js('await window.__OMNIDESK__.invoke("clip_set_settings", { autoSend: false, autoReceiveFrom: [9001] }); return true;');
        const text = `pano ${randomBytes(6).toString('hex')}`;
        const item = { id: 501, deviceId: 9001, deviceName: 'Ofis', kind: 'text', mime: 'text/plain', size: text.length, createdAt: new Date().toISOString(), text };
        await win.control('/__test/hub/push', { user: 1, target: 'ClipboardAdded', arguments: [item] });
        await win.waitText(`Ofis: ${text} panona alındı`);
        const clip = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 });
        assert.equal(clip.stdout, text);
      },
    ],
    [
      'after sign-out nothing leaves or runs: a copied text reaches no pool (one before did), a job to the anonymous connection runs nothing',
      async () => {
        const poolPosts = async () => (await win.requests()).filter((r) => r.method === 'POST' && r.path === '/api/sync/clipboard').length;
        await win.js('await window.__OMNIDESK__.invoke("clip_set_settings", { autoSend: true, autoReceiveFrom: [], sendText: true }); return true;');
        const posted = await poolPosts();
        copyWithXclip(`önce ${randomBytes(6).toString('hex')}`);
        await waitFor(async () => (await poolPosts()) > posted, 10000, 'the copied text at the pool');
        await signOut(win);
        await waitFor(async () => {
          const open = await (await fetch(`${win.api}/__test/hub/connections?hub=notifications`)).json();
          return open.length === 1 && open[0].user === null;
        }, 20000, 'only an anonymous hub connection');
        const seen = (await win.requests()).length;
        copyWithXclip(`sonra ${randomBytes(6).toString('hex')}`);
        const job = { jobId: 'ssh-job-anon', kind: 'ssh_exec', connectionId: 77, connectionName: 'Test sshd', args: { command: 'echo no' } };
        const { sent } = await (await win.control('/__test/hub/push', { all: true, target: 'DeviceAgentJob', arguments: [job] })).json();
        assert.equal(sent, 1);
        // The watcher looks at the clipboard every second, and a job would fetch its connection at once.
        await new Promise((r) => setTimeout(r, 3000));
        const after = (await win.requests()).slice(seen);
        assert.deepEqual(after.filter((r) => r.path.startsWith('/api/connections/') || r.path.startsWith('/api/device-agent/jobs/') || r.path === '/api/sync/clipboard').map((r) => r.path), []);
        assert.equal(await win.js('return Boolean(document.querySelector(".rail .job"));'), false);
        await win.signIn();
        await win.js('await window.__OMNIDESK__.invoke("clip_set_settings", { autoSend: false, autoReceiveFrom: [] }); return true;');
      },
    ],
    [
      'file manager: a chosen 10 MiB file arrives byte-exact through the native sender, the job ring moves, the tile shows',
      async () => {
        const bytes = await chooseTenMiB(win, 'büyük-dosya.bin', { at: '/storage/files', input: '[data-picker]', progress: '.job .ring' });
        await win.find('[data-item="büyük-dosya.bin"]', { timeout: 60000 });
        await win.waitText('10 MB');
        const rings = await recordedValues(win);
        assert.ok(rings.some((p) => p > 0 && p < 100), `the ring between 0 and 100: ${rings}`);
        const { files } = await (await fetch(`${win.api}/__test/storage/tok-1`)).json();
        const stored = files.find((f) => f.name === 'büyük-dosya.bin');
        assert.equal(sha256(Buffer.from(stored.base64, 'base64')), sha256(bytes));
        const sent = (await win.requests()).filter((r) => r.path === '/api/storage/upload');
        assert.equal(sent.length, 1);
        assert.match(sent[0].headers['content-type'], /^multipart\/form-data; boundary=/);
        await win.screenshot('storage-uploaded');
      },
    ],
    [
      'file sharing: the bar moves while the 10 MiB file goes up; "Aç" opens its public page',
      async () => {
        const bytes = await chooseTenMiB(win, 'paylaşım.bin', { at: '/sharing/files', input: '[data-drop] [data-picker]', progress: '[data-progress] .fs__fill' });
        await win.find('[data-result]', { timeout: 60000 });
        const bars = await recordedValues(win);
        assert.ok(bars.some((p) => p > 0 && p < 100), `the bar between 0 and 100: ${bars}`);
        const link = await win.js('return document.querySelector("[data-download-link]").value;');
        const id = decodeURIComponent(link.split('/d/')[1]);
        const stored = Buffer.from(await (await fetch(`${win.api}/api/files/download/${encodeURIComponent(id)}`)).arrayBuffer());
        assert.equal(sha256(stored), sha256(bytes));
        await win.screenshot('sharing-uploaded');
        // A toast of an earlier check may cover the button: click it by script.
        await win.js('document.querySelector("[data-open]").click(); return true;');
        await win.find('[data-name]', { text: 'paylaşım.bin' });
        assert.equal(await win.js('return location.pathname;'), `/d/${encodeURIComponent(id)}`);
        await win.screenshot('sharing-public');
      },
    ],
    [
      'file manager: a PDF opens in the preview dialog',
      async () => {
        const downloads = () => readdirSync(path.join(win.env.HOME, 'Downloads'), { recursive: true });
        const before = downloads();
        const pdf = await (await win.control('/__test/storage/file', { username: 'demo', name: 'belge.pdf', contentType: 'application/pdf', base64: PDF.toString('base64') })).json();
        await win.goto(`/storage/files?file=${encodeURIComponent(pdf.fileId)}`);
        const frame = await win.find('.pv iframe.pv__frame');
        assert.match(await win.js('return document.querySelector(".pv iframe.pv__frame").src;'), /^blob:/);
        // WebKitGTK shows a PDF document in its own viewer, a frame inside the document.
        const viewer = () => win.js('return [document.contentType, document.querySelector("iframe")?.getAttribute("src") || ""];');
        const [type, src] = await waitFor(() => win.withFrame(frame, viewer), 30000, 'the PDF viewer in the frame');
        assert.equal(type, 'application/pdf');
        assert.match(src, /^webkit-pdfjs-viewer:\/\//);
        await new Promise((r) => setTimeout(r, 2000));
        await win.screenshot('storage-preview-pdf');
        assert.deepEqual(downloads(), before, 'the PDF is shown, not downloaded');
        await win.click('.pv .p-dialog-close-button');
      },
    ],
  ]);
} catch (e) {
  console.log(`FAIL desktop end-to-end set-up\n     ${(e && e.stack) || e}`);
} finally {
  await win?.close();
}
process.exit(failed ? 1 : 0);
