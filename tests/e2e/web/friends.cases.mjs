// Friends and chat in the browser: two users in two contexts, paging, limits.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAHUlEQVR4nGP4z8BAEmIY1TCqYVTDqIZRDcNWAwBXXwH/9D8u1gAAAABJRU5ErkJggg==',
  'base64',
);

export default ({ page, control, freshPage, signIn, signedInPage, screenshot, secondUser }) => {
  const panel = async (p) => {
    await p.getByRole('button', { name: 'Arkadaşlar', exact: true }).first().click();
    return p.locator('.fp');
  };

  return [
    [
      'two users: request, accept, a text, a picture and a file; unread, then read',
      async () => {
        const a = await signedInPage('/home');
        const b = await secondUser(a, 'ayse', 'ayse-pass', '123456');
        let fa = await panel(a);
        await fa.getByText('Henüz arkadaşın yok.').waitFor();
        await fa.getByRole('link', { name: 'Arkadaş bul' }).click();
        await fa.getByPlaceholder('Kullanıcı adı ara…').fill('a');
        await fa.getByText('En az 2 karakter yaz.').waitFor();
        await fa.getByPlaceholder('Kullanıcı adı ara…').fill('ay');
        await fa.getByRole('button', { name: 'Arkadaş ekle' }).click();
        await fa.getByRole('button', { name: 'İsteği iptal et' }).waitFor();
        await screenshot(a, 'search');

        const fb = await panel(b);
        await b.locator('.topbar .badge').getByText('1').waitFor();
        await fb.getByRole('button', { name: /İstekler/ }).click();
        await fb.getByText('Gelen (1)').waitFor();
        await screenshot(b, 'requests');
        await fb.getByRole('button', { name: 'Kabul et' }).click();
        await fb.getByText('Gelen istek yok.').waitFor();

        await a.reload();
        fa = await panel(a);
        await fa.locator('.row', { hasText: 'ayse' }).click();
        await fa.getByText('Henüz mesaj yok. İlk mesajı sen yaz.').waitFor();
        await screenshot(a, 'empty-chat');
        await fa.getByPlaceholder('Mesaj yaz… (Enter gönderir)').fill('Merhaba <b>Ayşe</b>');
        await a.keyboard.press('Enter');
        await fa.locator('.bubble.mine', { hasText: 'Merhaba <b>Ayşe</b>' }).waitFor();
        assert.equal(await fa.locator('[data-conversation-empty]').count(), 0);
        await fa.locator('input[type=file]').setInputFiles([{ name: 'kare.png', mimeType: 'image/png', buffer: PNG }]);
        await fa.locator('.bubble.mine img.pic').waitFor();
        await fa.locator('input[type=file]').setInputFiles([{ name: 'not.txt', mimeType: 'text/plain', buffer: Buffer.from('x'.repeat(1536)) }]);
        await fa.locator('.bubble.mine', { hasText: 'not.txt' }).getByText('1.5 KB').waitFor();
        assert.equal(await fa.locator('.bubble.mine [aria-label="İletildi"]').count(), 3);
        await screenshot(a, 'chat');

        await b.reload();
        const fb2 = await panel(b);
        await b.locator('.topbar .badge').getByText('3').waitFor();
        await screenshot(b, 'unread');
        await fb2.locator('.row', { hasText: 'demo' }).getByText('📎 not.txt').waitFor();
        await fb2.locator('.row', { hasText: 'demo' }).click();
        await fb2.getByText('Merhaba <b>Ayşe</b>').waitFor();
        await fb2.locator('img.pic').click();
        await b.locator('.full img').waitFor();
        await screenshot(b, 'picture');
        await b.locator('.full').click();
        assert.equal(await b.locator('.topbar .badge').count(), 0);
        const saved = b.waitForEvent('download');
        await fb2.locator('button.file', { hasText: 'not.txt' }).click();
        const download = await saved;
        assert.equal(download.suggestedFilename(), 'not.txt');
        assert.equal(await readFile(await download.path(), 'utf8'), 'x'.repeat(1536));

        await a.reload();
        const fa2 = await panel(a);
        await fa2.locator('.row', { hasText: 'ayse' }).click();
        await fa2.locator('.bubble.mine [aria-label="Okundu"]').nth(2).waitFor();
        await b.context().close();
        await a.close();
      },
    ],
    [
      'with the hub: a message by push raises the badge; "yazıyor…" and "Okundu" arrive by push',
      async () => {
        const a = await signedInPage('/home');
        await control('/__test/friends', { a: 1, b: 2 });
        await a.reload();
        const b = await secondUser(a, 'ayse', 'ayse-pass', '123456');
        const fa = await panel(a);
        await fa.locator('.row', { hasText: 'ayse' }).click();
        await fa.getByPlaceholder('Mesaj yaz… (Enter gönderir)').fill('canlı');
        await a.keyboard.press('Enter');
        await fa.locator('.bubble.mine [aria-label="İletildi"]').waitFor();
        // No reload on either side from here: what changes comes through the hub.
        await b.locator('.topbar .badge').getByText('1').waitFor();
        const fb = await panel(b);
        await fb.locator('.row', { hasText: 'demo' }).click();
        await fb.locator('.bubble', { hasText: 'canlı' }).waitFor();
        await fa.locator('.bubble.mine [aria-label="Okundu"]').waitFor();
        await fb.getByPlaceholder('Mesaj yaz… (Enter gönderir)').press('a');
        await fa.getByText('yazıyor…').waitFor();
        await screenshot(a, 'typing');
        await b.context().close();
        await a.close();
      },
    ],
    [
      '120 messages page back in place; 429 keeps the text; 500 px shows one column',
      async () => {
        const p = await signedInPage('/home');
        await control('/__test/friends', { a: 1, b: 2 });
        await control('/__test/chat/messages', { from: 2, to: 1, count: 120 });
        const f = await panel(p);
        await f.locator('.row', { hasText: 'ayse' }).click();
        const said = (t) => f.locator('.bubble .txt').getByText(t, { exact: true });
        await said('Mesaj 120').waitFor();
        assert.equal(await f.locator('.bubble').count(), 50);
        const top = said('Mesaj 71');
        await f.locator('.msgs').evaluate((el) => (el.scrollTop = 0));
        await said('Mesaj 21').waitFor({ state: 'attached' });
        assert.equal(await f.locator('.bubble').count(), 100);
        const box = await top.boundingBox();
        const list = await f.locator('.msgs').boundingBox();
        assert.ok(box.y >= list.y - 60 && box.y <= list.y + 120, `Mesaj 71 stayed near the top (${box.y} vs ${list.y})`);
        await f.locator('.msgs').evaluate((el) => (el.scrollTop = 0));
        await said('Mesaj 1').waitFor({ state: 'attached' });
        assert.equal(await f.locator('.bubble').count(), 120);

        await control('/__test/fault', { method: 'POST', path: '/api/chat/messages', status: 429, headers: { 'Retry-After': '5' }, body: '' });
        await f.getByPlaceholder('Mesaj yaz… (Enter gönderir)').fill('hızlı');
        await p.keyboard.press('Enter');
        await f.getByText('Çok fazla istek. 5 sn sonra tekrar dene.').waitFor();
        assert.equal(await f.getByPlaceholder('Mesaj yaz… (Enter gönderir)').inputValue(), 'hızlı');
        await screenshot(p, 'rate-limit');

        await p.setViewportSize({ width: 500, height: 800 });
        await p.locator('.mobile-nav').getByRole('button', { name: /Arkadaşlar/ }).click();
        const sheet = p.locator('.sheet .fp');
        await sheet.getByRole('button', { name: 'Geri' }).waitFor();
        assert.equal(await sheet.locator('.list').isVisible(), false);
        await screenshot(p, 'narrow-chat');
        await sheet.getByRole('button', { name: 'Geri' }).click();
        await sheet.locator('.row', { hasText: 'ayse' }).waitFor();
        assert.equal(await sheet.locator('.chat').isVisible(), false);
        await screenshot(p, 'narrow-list');
        await p.close();
      },
    ],
    [
      'at 500 px a failed send shows its error above the open chat',
      async () => {
        const p = await signedInPage('/home');
        await control('/__test/friends', { a: 1, b: 2 });
        await p.setViewportSize({ width: 500, height: 800 });
        await p.reload();
        await p.locator('.mobile-nav').getByRole('button', { name: /Arkadaşlar/ }).click();
        const sheet = p.locator('.sheet .fp');
        await sheet.locator('.row', { hasText: 'ayse' }).click();
        await sheet.getByRole('button', { name: 'Geri' }).waitFor();
        await control('/__test/fault', { method: 'POST', path: '/api/chat/messages', status: 429, headers: { 'Retry-After': '5' }, body: '' });
        await sheet.getByPlaceholder('Mesaj yaz… (Enter gönderir)').fill('dar ekran');
        await p.keyboard.press('Enter');
        const error = sheet.locator('[data-flash]', { hasText: 'Çok fazla istek. 5 sn sonra tekrar dene.' });
        await error.waitFor();
        assert.equal(await error.isVisible(), true);
        assert.equal(await sheet.locator('.list').isVisible(), false);
        await screenshot(p, 'narrow-send-error');
        await p.close();
      },
    ],
  ];
};
