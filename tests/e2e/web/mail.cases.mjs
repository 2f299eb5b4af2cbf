// The mail screen in the browser against the stand-in's mail service.
import assert from 'node:assert/strict';

const ME = 'demo@mirola.test';
const EVIL_HTML =
  '<meta http-equiv="refresh" content="0;url=https://example.invalid/refresh">' +
  '<script>parent.document.body.dataset.pwned = "1"; fetch("https://example.invalid/script")</script>' +
  '<img src="https://example.invalid/pixel.png" onerror="parent.document.body.dataset.pwned = \'2\'">' +
  '<form action="https://example.invalid/form"><input name="q"><button>Gönder</button></form>' +
  '<p>Görünen metin</p>';

export default ({ page, api, control, requests, signedInPage, screenshot, visit }) => {
  // The screen with the managed mailbox created through its own button.
  async function opened() {
    const p = await signedInPage('/server/mail');
    await p.getByText('Mirola posta kutun henüz açılmamış.').waitFor();
    await screenshot(p, 'missing');
    await p.getByRole('button', { name: 'Posta kutumu aç' }).click();
    await p.locator('.session .row', { hasText: 'Posta kutuna hoş geldin' }).waitFor();
    return p;
  }
  const row = (p, text) => p.locator('.session .row', { hasText: text });

  return [
    [
      'opening the only unread mail lowers the list\'s count and the folder\'s badge at once',
      async () => {
        const p = await opened();
        const count = p.locator('.session .lh .muted');
        const inbox = p.locator('.session .folder.on');
        await count.getByText('1 · 1 okunmamış').waitFor();
        assert.equal((await inbox.locator('.p-badge').textContent()).trim(), '1');
        await row(p, 'Posta kutuna hoş geldin').click();
        await p.getByText('Posta kutun hazır.').waitFor();
        await count.getByText('1', { exact: true }).waitFor();
        assert.equal(await inbox.locator('.p-badge').count(), 0);
        assert.equal(await p.locator('.session .row.unread').count(), 0);
        await screenshot(p, 'read-lowers-count');
        await p.close();
      },
    ],
    [
      'the mailbox opens with its job; an HTML mail stays in its frame; "Kes" ends the session',
      async () => {
        const p = await opened();
        await p.locator('.rail .job, aside .job').first().waitFor();
        await control('/__test/mail/deliver', { address: ME, from: { name: 'Saldırgan', email: 'kotu@x.test' }, subject: 'Tehlikeli', htmlBody: EVIL_HTML });
        await p.getByRole('button', { name: 'Yenile' }).click();
        await p.locator('.flash').getByText('1 yeni mesaj').waitFor();
        // Whatever the frame names must be stopped by its policy before it
        // goes out (a request that tried the network fails otherwise).
        const outside = [];
        p.on('requestfinished', (r) => !r.url().startsWith(page) && !r.url().includes('/api/') && outside.push(r.url()));
        p.on('requestfailed', (r) => {
          const why = (r.failure() && r.failure().errorText) || '';
          // Chromium names a request its policy stopped "…BLOCKED…" or "csp".
          if (!r.url().startsWith(page) && !/BLOCKED|^csp$/.test(why)) outside.push(`${r.url()} ${why}`);
        });
        const before = (await requests()).length;
        await row(p, 'Tehlikeli').click();
        const frame = p.frameLocator('iframe[sandbox=""]');
        await frame.getByText('Görünen metin').waitFor();
        await frame.getByRole('button', { name: 'Gönder' }).click().catch(() => {});
        await p.waitForTimeout(1500);
        assert.equal(await p.evaluate(() => document.body.dataset.pwned), undefined);
        assert.deepEqual(outside, []);
        const seen = (await requests()).slice(before).map((r) => r.path);
        assert.ok(seen.every((x) => x.startsWith('/api/mail/')), seen.join(', '));
        await frame.getByText('Görünen metin').waitFor();
        await screenshot(p, 'html-mail');
        await p.getByRole('button', { name: 'Kes' }).click();
        await p.getByText('Bağlantı kesildi').waitFor();
        await p.getByRole('heading', { name: 'Mail', exact: true }).waitFor();
        assert.equal(await p.locator('aside .job').count(), 0);
        await screenshot(p, 'accounts');
        await p.close();
      },
    ],
    [
      'a reply to a plain-text mail goes as escaped HTML; the mailbox password shows once',
      async () => {
        const p = await opened();
        await control('/__test/mail/deliver', { address: ME, from: { name: 'Ali', email: 'ali@x.test' }, subject: 'Fiyat', textBody: 'a < b & "c"\n<script>x</script>' });
        await p.getByRole('button', { name: 'Yenile' }).click();
        await row(p, 'Fiyat').click();
        await p.locator('pre.text').getByText('<script>x</script>', { exact: false }).waitFor();
        await p.getByRole('button', { name: 'Yanıtla' }).click();
        const dialog = p.getByRole('dialog');
        await dialog.getByText('Gömülü ekler aktarılmaz.').waitFor();
        assert.equal(await dialog.getByPlaceholder('Alıcı (to)').inputValue(), 'ali@x.test');
        await dialog.getByPlaceholder('Notunuz (üstte gönderilir)…').fill('Tamam <3\nSelam');
        await screenshot(p, 'reply');
        await dialog.getByRole('button', { name: 'Gönder' }).click();
        await p.locator('.flash').getByText('Gönderildi').waitFor();
        const sent = await (await fetch(`${api}/__test/mail/sent`)).json();
        assert.equal(sent.length, 1);
        assert.equal(sent[0].isHtml, true);
        assert.equal(sent[0].to, 'ali@x.test');
        assert.equal(sent[0].subject, 'Re: Fiyat');
        assert.ok(sent[0].body.startsWith('<div>Tamam &lt;3<br>Selam</div><br><div style="border-left:2px solid #ccc;padding-left:12px;margin-top:8px">'), sent[0].body);
        assert.ok(sent[0].body.includes('Kimden: Ali &lt;ali@x.test&gt;<br>Konu: Fiyat<br>Tarih: '), sent[0].body);
        assert.ok(
          sent[0].body.endsWith('<pre style="white-space:pre-wrap;font-family:inherit;margin:0">a &lt; b &amp; &quot;c&quot;\n&lt;script&gt;x&lt;/script&gt;</pre></div>'),
          sent[0].body,
        );
        await p.getByRole('button', { name: 'Başka uygulamada kullan' }).first().click();
        const box = p.getByRole('dialog');
        await box.getByText('Gelen (IMAP)').waitFor();
        await box.getByRole('button', { name: 'Parola oluştur' }).click();
        await box.getByText('Bu parolayı şimdi kaydet; bir daha gösterilmez. Eski dış uygulama parolası artık çalışmaz.').waitFor();
        await screenshot(p, 'mailbox-password');
        await box.locator('button', { hasText: 'Kapat' }).click(); // the footer's, not the close icon's label
        await p.getByRole('button', { name: 'Başka uygulamada kullan' }).first().click();
        await p.getByRole('dialog').getByRole('button', { name: 'Parola oluştur' }).waitFor();
        await p.close();
      },
    ],
    [
      'two new mails flash on "Yenile"; a deep link opens a message; expiry and a failing account; 700 px',
      async () => {
        const p = await opened();
        await control('/__test/mail/deliver', { address: ME, from: { name: 'Ayşe', email: 'ayse@mirola.test' }, subject: 'Yeni', textBody: 'x', count: 2 });
        await p.getByRole('button', { name: 'Yenile' }).click();
        await p.locator('.flash').getByText('2 yeni mesaj').waitFor();
        await control('/__test/mail/deliver', { address: ME, from: { email: 'b@x.test' }, subject: 'Bağlantılı', textBody: 'Derin bağlantı', messageId: '<link@x.test>' });
        await p.goto(`${page}/server/mail?box=mirola&msg=${encodeURIComponent('<link@x.test>')}&s=x`);
        await p.locator('pre.text').getByText('Derin bağlantı').waitFor();
        await p.waitForURL(/\/server\/mail$/);

        await p.setViewportSize({ width: 700, height: 800 });
        await p.getByRole('button', { name: 'Mesajlar' }).waitFor();
        assert.equal(await p.locator('.session .list').isVisible(), false);
        await screenshot(p, 'narrow-detail');
        await p.getByRole('button', { name: 'Mesajlar' }).click();
        await p.getByRole('button', { name: 'Gelen Kutusu' }).first().waitFor();
        assert.equal(await p.locator('.session .detail').isVisible(), false);
        await screenshot(p, 'narrow-list');
        await p.setViewportSize({ width: 1280, height: 800 });

        await control('/__test/mail/expire', {});
        await row(p, 'Yeni').first().click();
        await p.getByText('Oturum süresi doldu, tekrar bağlan').waitFor();
        await p.getByRole('heading', { name: 'Mail', exact: true }).waitFor();

        await control('/__test/mail/external', { host: 'imap.dis.test', username: 'ali', password: 'pw' });
        await p.getByRole('button', { name: 'Hesap ekle' }).click();
        await p.getByLabel('Sunucu (host)').fill('imap.dis.test');
        await p.getByLabel('Kullanıcı adı / e-posta').fill('ali@dis.test');
        await p.getByLabel('Parola').fill('yanlış');
        await p.getByRole('button', { name: 'Bağlan ve kaydet' }).click();
        await p.getByText('Kimlik doğrulama başarısız').waitFor();
        await p.getByLabel('Sunucu (host)').fill('imap.dis.test');
        await p.getByLabel('Kullanıcı adı / e-posta').fill('ali');
        await p.getByLabel('Parola').fill('pw');
        await screenshot(p, 'connect-form');
        await p.getByRole('button', { name: 'Bağlan ve kaydet' }).click();
        await p.locator('.session').getByText('Bağlandı').waitFor();
        await p.getByRole('button', { name: 'Hesaplar', exact: true }).click();
        await control('/__test/mail/expire', {});
        await control('/__test/mail/fail', { email: 'ali' });
        await p.reload();
        await p.locator('.session').waitFor();
        await p.getByRole('button', { name: 'Hesaplar', exact: true }).click();
        await p.locator('.card', { hasText: 'ali' }).locator('.open').click();
        await p.getByText('bağlanamadı', { exact: true }).waitFor();
        await p.locator('.card', { hasText: 'ali' }).hover();
        await p.getByText(/Bağlanamadı: Sunucuya bağlanılamadı\. Otomatik deneme \d\d:\d\d sonrası; tıklayınca şimdi dener\./).waitFor();
        await screenshot(p, 'failing-account');
        await p.close();
      },
    ],
    [
      'after "Hesaplar" and "Kes", coming back to the screen keeps the accounts and opens no session',
      async () => {
        const p = await opened();
        const connects = async () => (await requests()).filter((r) => r.method === 'POST' && r.path.startsWith('/api/mail/connect-saved/')).length;
        const before = await connects();
        for (const button of ['Hesaplar', 'Kes']) {
          if (button === 'Kes') await p.locator('.card.open').first().click();
          if (button === 'Kes') await p.locator('.session').waitFor();
          await p.getByRole('button', { name: button, exact: true }).click();
          await p.locator('.session').waitFor({ state: 'detached' });
          await visit(p, '/home');
          await p.getByText('Bugün ne yapmak istersin?').waitFor();
          await visit(p, '/server/mail');
          await p.waitForTimeout(800);
          assert.equal(await p.locator('.session').count(), 0, `a session opened again after "${button}"`);
        }
        assert.equal(await connects(), before);
        await screenshot(p, 'accounts-kept');
        await p.close();
      },
    ],
  ];
};
