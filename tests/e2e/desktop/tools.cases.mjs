import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { freePort, SLOWNESS } from '../web/harness.mjs';
import { waitFor } from './start.mjs';

// A zip with a file, a folder and a file in it (argument: the zip's path).
const ZIP = `import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("a.txt", "merhaba")
    z.writestr("klasör/", "")
    z.writestr("klasör/b.txt", "x" * 1536)`;

export default (win) => [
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
    'network: a DNS query asked by Enter while another runs waits for it, and the records shown stay until an answer arrives',
    async () => {
      const panel = '[role="tabpanel"][data-p-active="true"]';
      const input = `${panel} input`;
      const enter = (name) => win.fill(input, name).then(() => win.js(
        `document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;`, input));
      const shown = () => win.js(`return document.querySelector('${panel}').innerText;`);
      const asked = async () => (await win.requests()).filter((r) => r.path === '/dns-query').map((r) => r.query.name);
      await win.goto('/tools/network');
      await win.click('[role="tab"]', { text: 'DNS' });
      await enter('example.test');
      await waitFor(async () => (await shown()).includes('192.0.2.10'), 20000, 'the records of example.test');
      const before = (await asked()).length;

      await win.control('/__test/fault', { path: '/dns-query', query: { name: 'example.test' }, delayMs: 2000 * SLOWNESS, times: 20 });
      await enter('example.test');
      await enter('yok.test');
      const meanwhile = await shown();
      assert.ok(meanwhile.includes('192.0.2.10') && !meanwhile.includes('Kayıt bulunamadı.'), meanwhile);
      await win.screenshot('network-dns-waiting');
      await waitFor(async () => (await shown()).includes('Kayıt bulunamadı.'), 60000, 'the answer for yok.test');
      const order = (await asked()).slice(before);
      assert.ok(order.includes('yok.test'), `the second query went out: ${order}`);
      assert.ok(order.lastIndexOf('example.test') < order.indexOf('yok.test'), `in the order asked: ${order}`);
      await win.screenshot('network-dns-answered');
    },
  ],
  [
    'chooser: titled by its act; a folder and a file chosen outside the home folder join the file services for that use, nothing beside them',
    async () => {
      const disk = mkdtempSync(path.join(tmpdir(), 'omnidesk-disk-'));
      try {
        const dump = path.join(disk, 'dump.sql');
        writeFileSync(dump, 'select 1;');
        mkdirSync(path.join(disk, 'indirilenler'));
        const call = (op, args) =>
          win.js(
            `try { return { ok: await window.__OMNIDESK__.invoke(arguments[0], arguments[1]) }; }
             catch (e) { return { error: String(e?.message ?? e) }; }`,
            op,
            args,
          );
        const choose = async (options, chosen) => {
          await win.js("window.__chosen = window.__OMNIDESK__.invoke('plugin:dialog|open', arguments[0]); return true;", options);
          const seen = await win.js("return await window.__OMNIDESK__.invoke('test_dialog_respond', arguments[0]);", { response: 'accept', paths: [chosen] });
          return [seen.title, await win.js('return await window.__chosen;')];
        };
        const folder = path.join(disk, 'indirilenler');
        const into = path.join(folder, 'a.bin');
        await win.goto('/downloads');
        assert.match((await call('plugin:fs|read_file', { path: dump })).error, /Bu konuma erişim izni yok/);
        assert.match((await call('plugin:fs|write_file', { path: into, text: 'x' })).error, /Bu konuma erişim izni yok/);

        // Untitled by the page, the chooser names the act, not the program.
        assert.deepEqual(await choose({ filters: [{ name: 'SQL', extensions: ['sql'] }] }, dump), ['Dosya seç', dump]);
        assert.ok((await call('plugin:fs|read_file', { path: dump })).ok, 'the chosen file reads');
        assert.match((await call('plugin:fs|write_file', { path: dump, text: 'x' })).error, /Bu konuma erişim izni yok/, 'a file chosen to open is not written');
        assert.deepEqual(await choose({ title: 'İndirme klasörünü seç', directory: true }, folder), ['İndirme klasörünü seç', folder]);
        assert.deepEqual(await call('plugin:fs|write_file', { path: into, text: 'indirildi' }), { ok: null });
        assert.equal(readFileSync(into, 'utf8'), 'indirildi');
        assert.match((await call('plugin:fs|write_file', { path: path.join(disk, 'yan.txt'), text: 'x' })).error, /Bu konuma erişim izni yok/, 'nothing beside them');
      } finally {
        rmSync(disk, { recursive: true, force: true });
      }
    },
  ],
];
