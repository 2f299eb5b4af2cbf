import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, renameSync, rmdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkFrames, fontMatrixPdf, loopbackRecorder, markerScript, pdfShown, waitFor } from './start.mjs';

export default (win) => [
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
      await win.screenshotSizes('sync-files');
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
        // The tab shows before the native settings arrive: wait for them, not for the defaults.
        await waitFor(() => win.js('return document.querySelector(arguments[0])?.checked === false;', text), 20000, 'the text kind off');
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
  [
    'sync: a root folder replaced by an empty one shows its Turkish error and deletes nothing; once the folder is back, sync resumes without uploading again',
    async () => {
      const folder = path.join(win.env.HOME, 'Senkron');
      const away = path.join(win.env.HOME, 'Senkron.away');
      const summary = async () => (await fetch(`${win.api}/__test/sync/summary?user=1`)).json();
      const live = async () => (await summary()).nodes.filter((n) => !n.isDeleted && n.path.includes('notlar/')).length;
      const before = await live();
      assert.ok(before > 0, 'the first case left a synced file');
      await win.goto('/storage/sync');
      renameSync(folder, away);
      mkdirSync(folder); // the empty mount point an unmounted disk leaves
      await win.js("return await window.__OMNIDESK__.invoke('sync_rescan');");
      await win.waitText('Eşitleme klasörü değişmiş', 30000);
      await win.find('.sy-stopped-root button', { text: 'Bu klasörü kullan' });
      await win.screenshot('sync-stopped-root');
      assert.equal(await live(), before, 'nothing was deleted on the platform');

      const sent = (await win.requests()).length;
      rmdirSync(folder);
      renameSync(away, folder);
      await win.js("return await window.__OMNIDESK__.invoke('sync_rescan');");
      await win.waitText('Her şey güncel', 30000);
      assert.equal(await live(), before);
      const again = (await win.requests()).slice(sent).filter((r) => r.method === 'PUT' || r.path === '/api/sync/commit');
      assert.deepEqual(again, [], 'nothing is uploaded or committed again');
    },
  ],
  [
    'sync: a PDF version in the history is drawn by the page itself in no frame, and its font matrix runs no script',
    async () => {
      const recorder = await loopbackRecorder();
      const folder = path.join(win.env.HOME, 'Senkron');
      writeFileSync(path.join(folder, 'kılavuz.pdf'), fontMatrixPdf(markerScript(recorder.url), 'Surum 1'));
      await win.js("return await window.__OMNIDESK__.invoke('sync_rescan');");
      const summary = async () => (await fetch(`${win.api}/__test/sync/summary?user=1`)).json();
      await waitFor(async () => (await summary()).nodes.some((n) => n.path.endsWith('kılavuz.pdf')), 30000, 'the committed PDF');
      await win.goto('/storage/sync');
      await win.click('[data-tab=files]');
      // The root's tree stays open from the first case, or opens now.
      if (!(await win.js('return Boolean(document.querySelector(\'[data-node$="kılavuz.pdf"]\'));'))) await win.click('[data-root=Senkron] button');
      await win.click('[data-node$="kılavuz.pdf"] button', { text: 'Geçmiş' });
      try {
        assert.equal(await pdfShown(win, '.sy-history'), '1 / 1');
        await new Promise((r) => setTimeout(r, 1500));
        await checkFrames(win, []);
        await win.screenshot('sync-history-pdf');
        assert.equal(await win.js('return document.documentElement.dataset.pdfRan ?? null;'), null, 'no script of the document ran in the page');
        assert.deepEqual(recorder.asked, [], 'no script of the document reached the loopback server');
      } finally {
        await recorder.close();
      }
      await win.click('.sy-icon-btn[title="Kapat"]');
    },
  ],
];
