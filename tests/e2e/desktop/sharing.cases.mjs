import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { chooseTenMiB, recordedValues, sha256, waitFor } from './start.mjs';

export default (win) => [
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

      // "İndir" saves it into the download folder, and the count rises without a reload.
      const count = async () => Number((/(\d+) indirme/.exec(await win.js('return document.querySelector(".sl__card").innerText;')) || [])[1]);
      const before = await count();
      await win.click('[data-download]');
      await win.find('[data-note]', { text: 'İndirildi', timeout: 60000 });
      await waitFor(async () => (await count()) === before + 1, 20000, `${before + 1} indirme`);
      assert.equal(sha256(readFileSync(path.join(win.env.HOME, 'Downloads/omnidesk/paylaşım.bin'))), sha256(bytes));
      await win.screenshot('sharing-public-downloaded');
    },
  ],
];
