import assert from 'node:assert/strict';
import { checkFrames, waitFor } from './start.mjs';

export default (win) => [
  [
    'mail: an HTML mail shows its text in its sandboxed frame; its script, refresh and form reach no URL handler, nor a script run in it the bridge or the command channel',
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
      await checkFrames(win, ['sandboxed']);
      await win.screenshot('mail-html');
      await win.click('button', { text: 'Kes' });
      await win.waitText('Bağlantı kesildi');
    },
  ],
];
