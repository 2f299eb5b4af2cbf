import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { checkFrames, PNG, sha256, waitFor } from './start.mjs';

export default (win) => [
  [
    'a note picture goes through the chunked sender and arrives byte-exact; it shows, in the note and full size, in no frame',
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
      assert.deepEqual([image.fileName, image.size, image.sha256], ['resim.png', bytes.length, sha256(bytes)]);
      assert.ok((await win.requests()).some((r) => r.path === `/api/notes/${image.noteId}/images` && r.headers['content-type'].startsWith('multipart/form-data')));
      await win.find('.dlg .pic img');
      await win.screenshot('note-picture');
      await checkFrames(win, []);
      await win.click('.dlg .pic img');
      await win.find('.pic-full img');
      await checkFrames(win, []);
      await win.click('.pic-full button[data-back]');
      await waitFor(() => win.js('return !document.querySelector(".pic-full");'), 10000, 'the full picture closed');
      // The editor covers the window: the next checks need it closed.
      await win.click('.dlg button[data-back]', { text: 'Kapat' });
      await waitFor(() => win.js('return !document.querySelector(".dlg");'), 10000, 'the note editor closed');
    },
  ],
];
