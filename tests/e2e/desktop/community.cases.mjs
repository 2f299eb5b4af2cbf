import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { sha256, waitFor } from './start.mjs';

export default (win) => [
  [
    'community: an uploaded script and a Linux version file arrive byte-exact; "Kopyala" fills the X clipboard',
    async () => {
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
      assert.equal(sha256(stored), sha256(Buffer.from(text)));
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
      await win.js('[...document.querySelectorAll(".detail .files button")].find((b) => b.textContent.includes("Linux")).click(); return true;');
      await win.waitText('İndirilenler klasörüne kaydedildi');
      const file = path.join(win.env.HOME, 'Downloads/omnidesk/omni-notlar.AppImage');
      await waitFor(() => existsSync(file), 10000, 'the version file on disk');
      assert.equal(sha256(readFileSync(file)), sha256(Buffer.from('linux build\n')));
      await win.screenshot('community-app');
      await win.click('.detail [data-back]');
    },
  ],
];
