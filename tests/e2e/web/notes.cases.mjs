// The notes screen against the stand-in: notes, folders, pictures,
// encryption, exports, the Telegram link and reminders.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

export default ({ api, control, freshPage, signIn, signedInPage, screenshot }) => {
  const dialog = (p) => p.locator('.ov .dlg').last();
  const card = (p, title) => p.locator('.note-card', { has: p.locator('.title', { hasText: title }) });
  const stored = async (title) => {
    const r = await fetch(`${api}/api/notes`, { headers: { authorization: 'Bearer tok-1' } });
    return (await r.json()).find((n) => n.title === title);
  };
  async function newNote(p, { title, content, password }) {
    await p.getByRole('button', { name: 'Yeni Not' }).click();
    await dialog(p).getByPlaceholder('Not başlığı').fill(title);
    await dialog(p).locator('textarea').fill(content);
    if (password) await dialog(p).getByPlaceholder('Şifre (boş = şifrelenmez)').fill(password);
    await dialog(p).getByRole('button', { name: 'Kaydet' }).click();
    await p.getByText('Oluşturuldu — şimdi resim/hatırlatıcı ekleyebilirsin').waitFor();
  }

  return [
    [
      'a note being written hides when another screen opens and comes back with the notes screen as it was',
      async () => {
        const p = await signedInPage('/storage/notes');
        await p.getByText('Henüz not yok. “Yeni Not” ile başla.').waitFor();
        await p.getByRole('button', { name: 'Yeni Not' }).click();
        await dialog(p).getByPlaceholder('Not başlığı').fill('Taslak');
        await dialog(p).locator('textarea').fill('yarım kalan');
        await p.keyboard.press('Control+k');
        await p.keyboard.type('paylaşım');
        await p.keyboard.press('Enter');
        await p.waitForURL(/\/sharing\/files$/);
        await p.getByRole('heading', { name: 'Dosya Paylaşım' }).waitFor();
        assert.equal(await p.locator('.notes-ov').count(), 0);
        await screenshot(p, 'dialog-left');
        await p.goBack();
        await p.waitForURL(/\/storage\/notes$/);
        assert.equal(await dialog(p).getByPlaceholder('Not başlığı').inputValue(), 'Taslak');
        assert.equal(await dialog(p).locator('textarea').inputValue(), 'yarım kalan');
        await screenshot(p, 'dialog-back');
        await p.close();
      },
    ],
    [
      'a note with tags and a checklist: tick in the viewer, pin, archive, folders, search, sort after reload',
      async () => {
        const p = await signedInPage('/storage/notes');
        await p.getByText('Henüz not yok. “Yeni Not” ile başla.').waitFor();
        await p.getByRole('button', { name: 'Yeni Not' }).click();
        await dialog(p).getByPlaceholder('Not başlığı').fill('Market');
        const field = dialog(p).locator('textarea');
        await field.fill('Alınacaklar #Ev');
        await dialog(p).getByRole('button', { name: '☐ Checklist ekle' }).click();
        await p.keyboard.type('süt');
        assert.equal(await field.inputValue(), 'Alınacaklar #Ev\n- [ ] süt');
        await screenshot(p, 'editor');
        await dialog(p).getByRole('button', { name: 'Kaydet' }).click();
        await p.getByText('Oluşturuldu — şimdi resim/hatırlatıcı ekleyebilirsin').waitFor();
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();
        await card(p, 'Market').click();
        await dialog(p).locator('.box input').check();
        await p.waitForFunction(async (u) => (await (await fetch(u, { headers: { authorization: 'Bearer tok-1' } })).json())[0].content.includes('- [x] süt'), `${api}/api/notes`);
        await screenshot(p, 'viewer');
        await dialog(p).getByRole('button', { name: 'Markdown' }).click();
        await dialog(p).locator('.md input[type=checkbox]').waitFor();
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();
        await p.locator('.tagbar').getByRole('button', { name: '#ev' }).waitFor();

        await newNote(p, { title: 'Ajanda', content: 'toplantı notları' });
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();
        await card(p, 'Ajanda').getByRole('button', { name: 'Sabitle' }).click();
        await p.getByRole('heading', { name: 'Sabitlenmiş' }).waitFor();
        await p.getByRole('heading', { name: 'Diğer Notlar' }).waitFor();
        await p.getByPlaceholder('Notlarda ara…').fill('TOPLANTI');
        await card(p, 'Market').waitFor({ state: 'detached' });
        await p.getByPlaceholder('Notlarda ara…').fill('yok böyle');
        await p.getByText('“yok böyle” için sonuç yok.').waitFor();
        await p.getByPlaceholder('Notlarda ara…').fill('');

        await p.getByRole('button', { name: 'Yeni Klasör' }).click();
        await dialog(p).getByPlaceholder('Klasör adı').fill('İş');
        await screenshot(p, 'folder');
        await dialog(p).getByPlaceholder('Klasör adı').press('Enter');
        await p.getByText('Klasör oluşturuldu').waitFor();
        await card(p, 'Market').getByRole('button', { name: 'Düzenle' }).click();
        await dialog(p).locator('.p-select').click();
        await p.getByRole('option', { name: 'İş' }).click();
        await dialog(p).getByRole('button', { name: 'Kaydet' }).click();
        await p.getByText('Not güncellendi').waitFor();
        await p.locator('.folders .entry', { hasText: 'İş' }).click();
        await card(p, 'Market').waitFor();
        assert.equal(await card(p, 'Ajanda').count(), 0);
        await p.locator('.folders .entry', { hasText: 'Tüm Notlar' }).click();

        await card(p, 'Market').getByRole('button', { name: 'Arşivle' }).click();
        await p.getByText('Arşivlendi').waitFor();
        await p.getByRole('button', { name: 'Arşiv', exact: true }).click();
        await card(p, 'Market').waitFor();
        await screenshot(p, 'archive');
        await card(p, 'Market').getByRole('button', { name: 'Arşivden çıkar' }).click();
        await p.getByText('Arşivlenmiş not yok.').waitFor();
        await p.getByRole('button', { name: 'Notlara Dön' }).click();

        await p.locator('.toolbar .p-select').click();
        await p.getByRole('option', { name: 'Başlığa göre' }).click();
        await p.getByRole('button', { name: 'Azalan' }).click();
        await p.reload();
        await card(p, 'Market').waitFor();
        assert.deepEqual(await p.locator('.note-card .title').allTextContents(), ['Ajanda', 'Market']);
        assert.equal(await p.locator('.toolbar .p-select').textContent(), 'Başlığa göre');
        await p.getByRole('button', { name: 'Artan' }).waitFor();
        await screenshot(p, 'list');
        await p.close();
      },
    ],
    [
      'a picture is added, shown and removed; encrypted notes open with the right password; a locked title edit keeps the ciphertext',
      async () => {
        const p = await signedInPage('/storage/notes');
        await newNote(p, { title: 'Resimli', content: 'bir resim' });
        await dialog(p).locator('input[type=file]').setInputFiles({ name: 'nokta.png', mimeType: 'image/png', buffer: PNG });
        await p.getByText('Resim eklendi').waitFor();
        await dialog(p).locator('.pic img').waitFor();
        await screenshot(p, 'picture');
        const [image] = await (await fetch(`${api}/__test/notes/images`)).json();
        assert.equal(image.size, PNG.length);
        await dialog(p).getByRole('button', { name: 'Resmi sil' }).click();
        await p.getByText('Resim silindi').waitFor();
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();

        await newNote(p, { title: 'Kasa', content: 'PIN 1234', password: 'gizli-1' });
        // The editor reopens on the created note: a note just created stays unlocked.
        await p.waitForFunction(() => [...document.querySelectorAll('.ov .dlg')].at(-1)?.querySelector('textarea')?.value === 'PIN 1234');
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();
        const cipher = (await stored('Kasa')).content;
        assert.match(cipher, /^\[ENC:v1\]/);
        await card(p, 'Kasa').getByText('Şifreli not — açmak için tıkla').click();
        await dialog(p).getByPlaceholder('Şifre').fill('yanlış');
        await dialog(p).getByRole('button', { name: 'Aç' }).click();
        await p.getByText('Yanlış şifre').waitFor();
        await screenshot(p, 'password');
        await dialog(p).getByPlaceholder('Şifre').fill('gizli-1');
        await dialog(p).getByRole('button', { name: 'Aç' }).click();
        await dialog(p).getByText('PIN 1234').waitFor();
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();

        await card(p, 'Kasa').getByRole('button', { name: 'Düzenle' }).click();
        await dialog(p).getByText('Şifreli Not').waitFor();
        await dialog(p).getByRole('button', { name: 'İptal' }).click();
        assert.equal(await dialog(p).locator('textarea').isDisabled(), true);
        await dialog(p).getByPlaceholder('Not başlığı').fill('Kasa 2');
        await screenshot(p, 'locked');
        await dialog(p).getByRole('button', { name: 'Kaydet' }).click();
        await p.getByText('Not güncellendi').waitFor();
        assert.equal((await stored('Kasa 2')).content, cipher);
        await p.close();
      },
    ],
    [
      'both exports download; Telegram links; reminders are added and deleted',
      async () => {
        const p = await signedInPage('/storage/notes');
        await newNote(p, { title: 'Rapor/2026', content: 'içerik #iş' });
        await dialog(p).getByRole('button', { name: 'Hatırlatıcı ekle' }).click();
        await dialog(p).getByRole('button', { name: /Tek Seferlik/ }).waitFor();
        await screenshot(p, 'reminder');
        await dialog(p).getByRole('button', { name: /Telegram/ }).click();
        await dialog(p).getByRole('button', { name: 'Ekle' }).click();
        await p.getByText('Önce Telegram bağla').waitFor();
        await dialog(p).getByText('Telegram Entegrasyonu').waitFor();
        await control('/__test/notes/telegram', { user: 1, code: '54321', username: 'demo_tg' });
        await dialog(p).getByPlaceholder('5 haneli kod').fill('54321');
        await screenshot(p, 'telegram');
        await dialog(p).getByRole('button', { name: 'Doğrula' }).click();
        await p.getByText('Telegram bağlandı!').waitFor();
        await dialog(p).getByRole('button', { name: /Sürekli/ }).click();
        await dialog(p).getByRole('button', { name: 'Ekle' }).click();
        await p.getByText('Hatırlatıcı eklendi').waitFor();
        await dialog(p).locator('.reminders li', { hasText: 'Sürekli' }).waitFor();
        await dialog(p).locator('.reminders li').getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Hatırlatıcı silindi').waitFor();
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();
        await p.getByRole('button', { name: 'Telegram ✓' }).waitFor();

        await card(p, 'Rapor/2026').click();
        const one = p.waitForEvent('download');
        await dialog(p).getByRole('button', { name: 'İndir' }).click();
        const md = await one;
        assert.equal(md.suggestedFilename(), 'Rapor_2026.md');
        assert.equal(await readFile(await md.path(), 'utf8'), '# Rapor/2026\n\niçerik #iş');
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();
        const all = p.waitForEvent('download');
        await p.getByRole('button', { name: 'Tüm notları dışa aktar' }).click();
        const json = await all;
        assert.match(json.suggestedFilename(), /^notlar-\d{4}-\d\d-\d\d\.json$/);
        const data = JSON.parse(await readFile(await json.path(), 'utf8'));
        assert.deepEqual([data.noteCount, data.notes[0].title], [1, 'Rapor/2026']);
        await p.close();
      },
    ],
    [
      'guests see the sign-in text; the visit goes out once per page life, also after signing out and in',
      async () => {
        const p = await freshPage('/storage/notes');
        await p.getByText('Notları görmek için giriş yap.').waitFor();
        await signIn(p, 'demo', 'demo-pass');
        await p.waitForURL((u) => u.pathname !== '/login');
        await p.getByRole('button', { name: 'Oturumu kapat' }).click();
        await p.getByRole('link', { name: 'Giriş', exact: true }).waitFor();
        await signIn(p, 'demo', 'demo-pass');
        await p.waitForURL((u) => u.pathname !== '/login');
        await p.getByRole('button', { name: 'Oturumu kapat' }).waitFor();
        const visits = await (await fetch(`${api}/__test/notes/visits`)).json();
        assert.deepEqual(visits.filter((v) => v.kind === 'visit'), [{ kind: 'visit', userId: 1 }]);
        await p.close();
      },
    ],
    [
      'desktop: the export goes through the save dialog and writeFile',
      async () => {
        const p = await signedInPage('/storage/notes', { desktop: true, commands: { 'plugin:dialog|save': '/home/omni/Documents/notlar.json' } });
        await newNote(p, { title: 'Masaüstü', content: 'yerel kayıt' });
        await dialog(p).getByRole('button', { name: 'Kapat' }).click();
        await p.getByRole('button', { name: 'Tüm notları dışa aktar' }).click();
        await p.getByText('İndirildi').waitFor();
        const text = await p.evaluate(() => window.__FAKE__.fs.text('/home/omni/Documents/notlar.json'));
        assert.equal(JSON.parse(text).notes[0].content, 'yerel kayıt');
        await p.close();
      },
    ],
  ];
};
