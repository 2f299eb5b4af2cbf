import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { sha256, waitFor } from './start.mjs';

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
      const task = (id, name, f) => ({ id, name, status: 'paused', loaded: 0, total: 0, srcPath: `/storage/download/${f.fileId}` });
      await win.js(
        `const invoke = window.__OMNIDESK__.invoke;
         const rid = await invoke('plugin:store|load', { path: 'downloads.json' });
         await invoke('plugin:store|set', { rid, key: 'tasks', value: arguments[0] });
         await invoke('plugin:store|save', { rid });`,
        [task(2, 'kesik.pdf', cut), task(1, 'rapor.pdf', file)],
      );
      // The store reads the list once per page life: load the page again.
      await win.reload();
      await win.find('button[aria-label="İndirilenler"]');
      await waitFor(async () => {
        await win.js(`const b = document.querySelector('button[aria-label="İndirilenler"]'); if (!document.querySelector('.downloads')) b.click();`);
        return win.js('return document.body.innerText.includes("Duraklatıldı · 0%");');
      }, 20000, 'the two paused tasks');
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
];
