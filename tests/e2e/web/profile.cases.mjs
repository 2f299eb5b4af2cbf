// The account page and public profiles against the stand-in.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { totp } = require('../../standin/lib/totp.js');
const QRCode = createRequire(new URL('../../../web/package.json', import.meta.url))('qrcode');

// The smallest PNG: one transparent pixel.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

export default ({ page, control, freshPage, signIn, signedInPage, screenshot }) => {
  const tab = (p, name) => p.getByRole('tab', { name }).click();
  return [
    [
      'the profile is saved and shown again after a reload; an avatar reaches the top bar and goes',
      async () => {
        const p = await signedInPage('/profile');
        await p.getByRole('heading', { name: 'Profilim' }).waitFor();
        const save = p.getByRole('button', { name: 'Kaydet' });
        assert.equal(await save.isDisabled(), true);
        await p.locator('textarea[name=bio]').fill('Merhaba, ben demo.');
        await p.getByText('Grup davetlerine izin ver').click();
        await save.click();
        await p.getByText('Profil kaydedildi').waitFor();
        await p.reload();
        await p.locator('textarea[name=bio]').waitFor();
        assert.equal(await p.locator('textarea[name=bio]').inputValue(), 'Merhaba, ben demo.');
        assert.equal(await p.locator('#allowGroupInvites').isChecked(), false);
        await p.locator('input[name=username]').fill('ab');
        await save.click();
        await p.getByText('Kullanıcı adı en az 3 karakter').waitFor();
        await p.locator('input[type=file]').setInputFiles({ name: 'a.png', mimeType: 'image/png', buffer: PIXEL });
        await p.getByText('Avatar güncellendi').waitFor();
        await p.locator('.topbar img.av').waitFor();
        await screenshot(p, 'profile');
        await p.getByRole('button', { name: 'Avatarı kaldır' }).click();
        await p.locator('.topbar img.av').waitFor({ state: 'detached' });
        await p.close();
      },
    ],
    [
      'password: a 404 says the server lacks it, a wrong current one its text, then the new one signs in',
      async () => {
        const p = await signedInPage('/profile');
        await tab(p, 'Güvenlik');
        await p.locator('#pw-current').fill('demo-pass');
        await p.locator('#pw-next').fill('yeni-sifre-1');
        await p.locator('#pw-repeat').fill('yeni-sifre-1');
        await control('/__test/fault', { method: 'POST', path: '/api/auth/change-password', status: 404, body: { error: 'yok' } });
        await p.getByRole('button', { name: 'Şifreyi değiştir' }).click();
        await p.getByText('Şifre değiştirme henüz sunucuda etkin değil').waitFor();
        await p.locator('#pw-current').fill('yanlis');
        await p.getByRole('button', { name: 'Şifreyi değiştir' }).click();
        await p.getByText('Mevcut şifre hatalı').waitFor();
        await p.locator('#pw-current').fill('demo-pass');
        await p.getByRole('button', { name: 'Şifreyi değiştir' }).click();
        await p.getByText('Şifre değiştirildi').waitFor();
        await p.locator('input[name=new-email]').fill('yeni@mirola.test');
        await p.locator('#mail-password').fill('yeni-sifre-1');
        await p.getByRole('button', { name: 'E-postayı değiştir' }).click();
        await p.getByText('Yeni adresine doğrulama kodu gönderildi').waitFor();
        await screenshot(p, 'security');
        await p.getByRole('button', { name: 'Oturumu kapat' }).click();
        await p.goto(`${page}/login`);
        await signIn(p, 'demo', 'yeni-sifre-1');
        await p.waitForURL((u) => u.pathname !== '/login');
        await p.close();
      },
    ],
    [
      'deleting a two-step account asks for the code, then signs out and the login is refused',
      async () => {
        const p = await freshPage('/login');
        await signIn(p, 'ayse', 'ayse-pass', '123456');
        await p.goto(`${page}/profile`);
        await tab(p, 'Güvenlik');
        await p.getByRole('button', { name: 'Hesabımı sil' }).click();
        await p.locator('#del-password').fill('ayse-pass');
        const confirm = p.getByRole('button', { name: 'Hesabımı kalıcı olarak sil' });
        assert.equal(await confirm.isDisabled(), true);
        await p.getByPlaceholder('Doğrulama uygulaması kodu').fill('123456');
        await confirm.click();
        await p.waitForURL(/\/home$/);
        await p.getByRole('link', { name: 'Giriş Yap' }).waitFor();
        await p.goto(`${page}/login`);
        await signIn(p, 'ayse', 'ayse-pass');
        await p.getByText('Kullanıcı adı veya şifre hatalı').waitFor();
        await p.close();
      },
    ],
    [
      'the activity tab lists the sign-in',
      async () => {
        const p = await signedInPage('/profile');
        await tab(p, 'Etkinlik');
        await p.getByRole('cell', { name: 'Giriş yapıldı' }).first().waitFor();
        await screenshot(p, 'activity');
        await p.close();
      },
    ],
    [
      'two-step: set-up with the QR code and the secret, recovery codes, asked at sign-in, new codes, off',
      async () => {
        const p = await signedInPage('/profile');
        await tab(p, 'Güvenlik');
        const card = p.locator('.twofactor');
        await card.locator('.tf-tag', { hasText: 'kapalı' }).waitFor();
        await card.getByRole('button', { name: 'Kurulumu başlat' }).click();
        const qr = card.locator('img[alt=QR]');
        await qr.waitFor();
        const secret = await card.locator('.secret').innerText();
        const url = await qr.evaluate((img) => img.src);
        assert.match(url, /^data:image\/png;base64,/);
        const { modules } = QRCode.create(`otpauth://totp/${encodeURIComponent('Mirola:demo')}?secret=${secret}&issuer=Mirola&algorithm=SHA1&digits=6&period=30`, { errorCorrectionLevel: 'M' });
        const side = await qr.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
        assert.deepEqual(side, [modules.size * 5 + 16, modules.size * 5 + 16]);
        await card.getByText('Mirola · demo · 10 dk içinde tamamla').waitFor();
        await screenshot(p, 'twostep-scan');

        await card.locator('input[name=totp-code]').fill(totp(secret));
        await card.getByRole('button', { name: 'Doğrula ve aç' }).click();
        await p.getByText('İki adımlı doğrulama açıldı').waitFor();
        const codes = await card.locator('.grid code').allInnerTexts();
        assert.equal(codes.length, 10);
        assert.ok(codes.every((c) => /^[0-9A-F]{5}-[0-9A-F]{5}$/.test(c)), codes.join(' '));
        await card.getByRole('button', { name: 'Hepsini kopyala' }).click();
        await p.getByText('Kurtarma kodları kopyalandı').waitFor();
        const done = card.getByRole('button', { name: 'Tamam' });
        assert.equal(await done.isDisabled(), true);
        await card.evaluate((e) => e.scrollIntoView());
        await screenshot(p, 'twostep-codes');
        await card.getByText('Kodları güvenli bir yere kaydettim').click();
        await done.click();
        await card.locator('.tf-tag', { hasText: 'açık' }).waitFor();
        await card.getByText('Kalan kurtarma kodu: 10').waitFor();
        await card.evaluate((e) => e.scrollIntoView());
        await screenshot(p, 'twostep-on');

        await p.getByRole('button', { name: 'Oturumu kapat' }).click();
        await p.goto(`${page}/login`);
        await signIn(p, 'demo', 'demo-pass');
        await p.waitForURL(/\/verify\?/);
        await p.getByText('Uygulama kodu').waitFor();
        await p.keyboard.type(totp(secret));
        await p.keyboard.press('Enter');
        await p.waitForURL((u) => u.pathname !== '/login' && u.pathname !== '/verify');

        await p.goto(`${page}/profile`);
        await tab(p, 'Güvenlik');
        await card.getByRole('button', { name: 'Kurtarma kodlarını yenile' }).click();
        await p.locator('input[name=tf-regen-code]').fill(totp(secret));
        await p.getByRole('button', { name: 'Yenile', exact: true }).click();
        await card.locator('.grid code').first().waitFor();
        const fresh = await card.locator('.grid code').allInnerTexts();
        assert.equal(fresh.length, 10);
        assert.ok(fresh.every((c) => !codes.includes(c)));
        await card.evaluate((e) => e.scrollIntoView());
        await screenshot(p, 'twostep-newcodes');
        await card.getByText('Kodları güvenli bir yere kaydettim').click();
        await card.getByRole('button', { name: 'Tamam' }).click();

        await card.getByRole('button', { name: 'Kapat', exact: true }).click();
        await p.locator('#tf-off-password').fill('demo-pass');
        await p.locator('input[name=tf-off-code]').fill(totp(secret));
        await p.locator('input[name=tf-off-code]').press('Enter');
        await p.getByText('İki adımlı doğrulama kapatıldı').waitFor();
        await card.locator('.tf-tag', { hasText: 'kapalı' }).waitFor();
        await card.getByRole('button', { name: 'Kurulumu başlat' }).waitFor();
        await card.evaluate((e) => e.scrollIntoView());
        await screenshot(p, 'twostep-off');
        await p.close();
      },
    ],
  ];
};
