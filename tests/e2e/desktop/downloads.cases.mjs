import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { sha256, waitFor } from './start.mjs';

// Puts `tasks` into the stored download list and loads the page again, so
// the store reads them; answers once the panel shows them.
async function seedTasks(win, tasks, shown) {
  await win.setStored('downloads.json', 'tasks', tasks);
  await win.reload();
  await win.find('button[aria-label="İndirilenler"]');
  await waitFor(async () => {
    await win.js(`const b = document.querySelector('button[aria-label="İndirilenler"]'); if (!document.querySelector('.downloads')) b.click();`);
    return win.js('return document.body.innerText.includes(arguments[0]);', shown);
  }, 20000, 'the seeded tasks');
}
const pausedTask = (id, name, f) => ({ id, name, status: 'paused', loaded: 0, total: 0, srcPath: `/storage/download/${f.fileId}` });
// Clicks the button `label` in the panel's row of the task named `name`.
const press = (win, name, label) =>
  waitFor(() => win.js(
    `const row = [...document.querySelectorAll('.downloads .task')].find((t) => t.querySelector('.name')?.textContent === arguments[0]);
     const b = row?.querySelector('button[aria-label="' + arguments[1] + '"]');
     b?.click();
     return Boolean(b);`, name, label), 20000, `"${label}" of ${name}`);
const taskStatus = (win, name) =>
  win.js(`return [...document.querySelectorAll('.downloads .task')].find((t) => t.querySelector('.name')?.textContent === arguments[0])?.className.split(' ').find((c) => ['downloading', 'paused', 'done', 'error'].includes(c)) ?? null;`, name);

export default (win) => [
  [
    'downloads write into $DOWNLOAD/omnidesk beside an existing file; a cut body leaves no file',
    async () => {
      const dir = path.join(win.env.HOME, 'Downloads/omnidesk');
      mkdirSync(dir, { recursive: true });
      writeFileSync(path.join(dir, 'rapor.pdf'), 'eski');
      const add = async (fields) => (await win.control('/__test/storage/file', { username: 'demo', ...fields })).json();
      const file = await add({ name: 'rapor.pdf', size: 3000000 });
      const cut = await add({ name: 'kesik.pdf', size: 500000, cutAfter: 200000 });
      await seedTasks(win, [pausedTask(2, 'kesik.pdf', cut), pausedTask(1, 'rapor.pdf', file)], 'Duraklatıldı · 0%');
      await win.js(`for (const b of document.querySelectorAll('.task button[aria-label="Devam Et"]')) b.click();`);
      await win.waitText('Tamamlandı · açmak için tıkla');
      await win.find('.task.error');
      await win.screenshot('downloads');
      const sha = (name) => sha256(readFileSync(path.join(dir, name)));
      assert.equal(sha('rapor (1).pdf'), file.sha256);
      assert.equal(readFileSync(path.join(dir, 'rapor.pdf'), 'utf8'), 'eski');
      assert.equal(existsSync(path.join(dir, 'kesik.pdf')), false);
      assert.deepEqual(readdirSync(dir).sort(), ['rapor (1).pdf', 'rapor.pdf']);
      // Load the page again, so that no pop-over stays over it for the next check.
      await win.reload();
    },
  ],
  [
    'downloads: a paused download keeps only "<name>.part"; resumed it takes its name byte-exact; a cancel, and "Bitenleri Temizle" after a failed resume, leave nothing',
    async () => {
      const dir = path.join(win.env.HOME, 'Downloads/omnidesk');
      const add = async (fields) => (await win.control('/__test/storage/file', { username: 'demo', ...fields })).json();
      // About ten seconds each at this rate, so a pause lands in the middle.
      const slow = { size: 1000000, throttle: 100000 };
      const files = { 'yavas.pdf': await add({ name: 'yavas.pdf', ...slow }), 'iptal.pdf': await add({ name: 'iptal.pdf', ...slow }), 'kopuk.pdf': await add({ name: 'kopuk.pdf', ...slow }) };
      const names = Object.keys(files);
      await seedTasks(win, names.map((name, i) => pausedTask(10 + i, name, files[name])), 'kopuk.pdf');
      const own = () => readdirSync(dir).filter((n) => names.some((name) => n.startsWith(name))).sort();
      const partSize = (name) => (existsSync(path.join(dir, `${name}.part`)) ? statSync(path.join(dir, `${name}.part`)).size : 0);

      for (const name of names) await press(win, name, 'Devam Et');
      await waitFor(() => names.every((name) => partSize(name) > 0), 20000, 'bytes in every partial file');
      for (const name of names) await press(win, name, 'Duraklat');
      await waitFor(async () => (await Promise.all(names.map((name) => taskStatus(win, name)))).every((s) => s === 'paused'), 20000, 'the three paused');
      assert.deepEqual(own(), names.map((name) => `${name}.part`).sort());
      names.forEach((name) => assert.ok(partSize(name) < slow.size, `${name} is partial`));
      await win.screenshot('downloads-paused');

      await press(win, 'iptal.pdf', 'İptal');
      await add({ fileId: files['kopuk.pdf'].fileId, cutAfter: 1000 });
      await press(win, 'kopuk.pdf', 'Devam Et');
      await press(win, 'yavas.pdf', 'Devam Et');
      await waitFor(async () => (await taskStatus(win, 'kopuk.pdf')) === 'error', 30000, 'the cut resume failing');
      assert.equal(existsSync(path.join(dir, 'kopuk.pdf')), false);
      assert.ok(partSize('kopuk.pdf') > 0, 'the failed resume keeps its partial file');
      const line = await win.js(`return [...document.querySelectorAll('.downloads .task.error')].find((t) => t.querySelector('.name')?.textContent === 'kopuk.pdf')?.querySelector('.line')?.textContent ?? '';`);
      assert.match(line, /^İndirilemedi: /);
      await waitFor(async () => (await taskStatus(win, 'yavas.pdf')) === 'done', 60000, 'yavas.pdf whole');
      assert.equal(sha256(readFileSync(path.join(dir, 'yavas.pdf'))), files['yavas.pdf'].sha256);

      await win.click('button', { text: 'Bitenleri Temizle' });
      await waitFor(() => !existsSync(path.join(dir, 'kopuk.pdf.part')), 10000, 'the failed partial file removed');
      assert.deepEqual(own(), ['yavas.pdf']);
      await win.reload();
    },
  ],
];
