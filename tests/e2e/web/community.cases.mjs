// Community scripts and apps against the stand-in: browsing and previews
// signed out, uploads, comments and app management signed in, hostile seeds
// staying text.
import assert from 'node:assert/strict';

export default ({ freshPage, signIn, signedInPage, screenshot, requests }) => {
  const card = (p, title) => p.locator('.card', { has: p.locator('h4', { hasText: title }) });
  const noScriptRan = async (p) => assert.equal(await p.evaluate(() => window.__pwned), undefined, 'no seeded script ran');
  const previewOf = async (p, title) => {
    await card(p, title).getByRole('button', { name: 'Önizle' }).click();
    await p.locator('.preview').waitFor();
  };
  const closePreview = (p) => p.locator('.preview [data-back]').click();

  return [
    [
      'scripts signed out: pages, filter, search, previews of text, picture and ZIP, copy',
      async () => {
        const p = await freshPage('/community/feed');
        await p.getByText('1 / 3 (46)').waitFor();
        await card(p, 'Araç 35').waitFor();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await p.getByText('2 / 3 (46)').waitFor();
        await p.locator('.filters .chip', { hasText: 'Config' }).click();
        await card(p, 'Kabuk ayarı').waitFor();
        assert.equal(await card(p, 'Kabuk ayarı').getByRole('button', { name: 'Önizle' }).count(), 0, '.bashrc has no preview');
        await p.locator('.filters .chip', { hasText: 'Tümü' }).click();
        await p.getByPlaceholder('Ara…', { exact: true }).fill('NOTLAR');
        await card(p, 'Notlar').waitFor();
        await p.locator('.card').nth(1).waitFor({ state: 'detached' });
        await previewOf(p, 'Notlar');
        await p.locator('.preview pre', { hasText: 'ilk satır' }).waitFor();
        await closePreview(p);

        await p.getByPlaceholder('Ara…', { exact: true }).fill('');
        await p.getByText('1 / 3 (46)').waitFor();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await previewOf(p, 'Arşiv');
        const names = await p.locator('.preview .entry .name').allTextContents();
        assert.deepEqual(names, ['b/', 'a.txt', 'b/c.txt']);
        await screenshot(p, 'preview-zip');
        await closePreview(p);
        await previewOf(p, 'Vektör');
        await p.locator('.preview img.pic').waitFor();
        assert.equal(await p.locator('iframe, object, embed').count(), 0, 'a picture shows only in an <img>');
        await closePreview(p);
        await card(p, 'Notlar').getByRole('button', { name: 'Kopyala' }).click();
        await p.getByText('Script panoya kopyalandı').waitFor();
        await card(p, 'Notlar').getByRole('button', { name: 'Kopyala' }).click();
        const fetched = (await requests()).filter((r) => /\/api\/community\/\d+\/download$/.test(r.path) && r.method === 'GET');
        assert.equal(fetched.filter((r) => r.path === fetched.at(-1).path).length, 2, 'one preview and one copy: the second copy came from the cache');
        await p.getByPlaceholder('Ara…', { exact: true }).fill('metin');
        await card(p, 'Sınırda metin').waitFor();
        await previewOf(p, 'Uzun metin');
        const shown = await p.locator('.preview pre').textContent();
        assert.equal(shown.length, 50000 + '\n\n… (kesildi)'.length);
        await closePreview(p);

        assert.equal(await card(p, 'Sınırı aşan metin').getByRole('button', { name: 'Kopyala' }).count(), 0);
        assert.equal(await card(p, 'Sınırda metin').getByRole('button', { name: 'Kopyala' }).count(), 1);
        await noScriptRan(p);
        await p.close();
      },
    ],
    [
      'scripts signed in: upload, edit without a file, comment, like, own list, delete; hostile seeds are text',
      async () => {
        const p = await signedInPage('/community/feed');
        await p.getByText('1 / 3 (46)').waitFor();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await card(p, 'Yedekleme betiği').click();
        await p.locator('.detail').getByText('Yorum 1').waitFor();
        assert.equal(await p.locator('.detail .best .ctext').textContent(), 'Yorum 1', 'first of the two with 3 likes');
        await p.locator('.detail').getByText('<script>window.__pwned=6</script>').waitFor();
        await p.getByPlaceholder('Yorum yaz…').fill('  Harika  ');
        await p.getByPlaceholder('Yorum yaz…').press('Enter');
        await p.getByText('Yorumlar (4)').waitFor();
        await p.locator('.detail .comment').first().getByRole('button').click();
        await p.locator('.detail .comment').first().locator('.like', { hasText: '1' }).waitFor();
        await screenshot(p, 'script-detail');
        await p.locator('.detail [data-back]').click();

        await p.getByRole('button', { name: 'Script Yükle' }).click();
        await p.getByPlaceholder('Script adı').fill('Benim betiğim');
        await p.locator('.form input[type=file]').setInputFiles({ name: 'benim.sh', mimeType: 'text/plain', buffer: Buffer.from('echo merhaba\n') });
        await p.locator('.form').getByRole('button', { name: 'Yükle' }).click();
        await p.getByText('Yüklendi').waitFor();
        await p.locator('.filters .chip', { hasText: 'Tümü' }).click();
        await card(p, 'Benim betiğim').waitFor();
        // Kinds in the platform's Turkish labels, sizes by the shared formatter.
        await p.locator('.card .head').getByText('Araç', { exact: true }).first().waitFor();
        assert.equal(await p.locator('.card .head').getByText('tool', { exact: true }).count(), 0);
        await card(p, 'Benim betiğim').locator('.head').getByText('Diğer', { exact: true }).waitFor();
        await card(p, 'Benim betiğim').locator('.meta').getByText('13 B', { exact: true }).waitFor();
        await card(p, 'Benim betiğim').getByRole('button', { name: 'Düzenle' }).click();
        await p.getByPlaceholder('Script adı').fill('Benim betiğim 2');
        await p.locator('.form').getByRole('button', { name: 'Kaydet' }).click();
        await p.getByText('Güncellendi').waitFor();
        const put = (await requests()).find((r) => r.method === 'PUT' && r.path.startsWith('/api/community/'));
        assert.ok(!put.body.includes('name="file"'), 'an edit without a new file sends no file part');
        await p.locator('.filters .chip', { hasText: 'Scriptlerim' }).click();
        // The card is in the old list too: wait for the filtered list itself.
        await p.waitForFunction(() => document.querySelectorAll('.card').length === 1).catch(() => {});
        await card(p, 'Benim betiğim 2').waitFor();
        assert.equal(await p.locator('.card').count(), 1);
        await screenshot(p, 'feed');
        await card(p, 'Benim betiğim 2').getByRole('button', { name: 'Sil' }).click();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Henüz script yüklemedin.').waitFor();
        await noScriptRan(p);
        await p.close();
      },
    ],
    [
      'apps: sort, detail tabs, hostile Markdown inert, download, rated comment; create opens management',
      async () => {
        const p = await signedInPage('/community/apps');
        await card(p, 'Omni Notlar').waitFor();
        await p.locator('select[aria-label="Sıralama"]').selectOption('downloads');
        await p.locator('.card h4').first().filter({ hasText: 'Kare Oyunu' }).waitFor();
        await screenshot(p, 'apps');
        await card(p, 'Omni Notlar').click();
        await p.locator('.detail .md h1', { hasText: 'Zararsız başlık' }).waitFor();
        assert.equal(await p.locator('.detail .md script, .detail .md iframe, .detail .md img').count(), 0);
        await p.locator('.detail .md b', { hasText: 'kalın' }).waitFor();
        assert.equal(await p.locator('.detail .md').getByText('<b>', { exact: false }).count(), 0, 'allowed tags render, not as text');
        assert.equal(await p.locator('.detail .md table').count(), 1);
        assert.equal(await p.locator('.detail .md del').count(), 1);
        assert.equal(await p.locator('.detail .repo').count(), 0, 'a javascript: repo shows no link');
        await p.locator('.detail .head', { hasText: '1.5' }).waitFor();
        await screenshot(p, 'app-detail');
        await p.locator('.detail .shot').first().click();
        await p.locator('.fullpic img').click();
        await p.locator('.detail .tabs .chip', { hasText: 'İndirmeler' }).click();
        await p.locator('.detail .files button', { hasText: 'linux' }).click();
        await p.getByText('İndirilenler klasörüne kaydedildi').waitFor();
        await p.locator('.detail .tabs .chip', { hasText: 'Yorumlar' }).click();
        await p.getByRole('button', { name: '4 yıldız' }).click();
        await p.getByPlaceholder('Yorum…').fill('Güzel');
        await p.getByPlaceholder('Yorum…').press('Enter');
        await p.locator('.detail .comment').first().getByText('★★★★').waitFor();
        const post = (await requests()).find((r) => r.method === 'POST' && /comments$/.test(r.path));
        assert.deepEqual(JSON.parse(post.body), { comment: 'Güzel', rating: 4 });
        await noScriptRan(p);
        await p.locator('.detail [data-back]').click();

        await p.getByRole('button', { name: 'Yeni Uygulama' }).click();
        await p.locator('.form input').first().fill('Yeni araç');
        await p.locator('.form').getByRole('button', { name: 'Oluştur' }).click();
        await p.locator('.manage').waitFor();
        await p.getByPlaceholder('1.0.0').fill('0.1.0');
        await p.locator('.manage').getByRole('button', { name: 'Ekle' }).click();
        await p.locator('.manage .version', { hasText: 'v0.1.0' }).waitFor();
        const chooser = p.waitForEvent('filechooser');
        await p.locator('.manage .version').getByRole('button', { name: 'Diğer' }).click();
        await (await chooser).setFiles({ name: 'arsiv.zip', mimeType: 'application/zip', buffer: Buffer.from('zip?') });
        await p.locator('.manage .file', { hasText: 'arsiv.zip' }).waitFor();
        const upload = (await requests()).find((r) => r.method === 'POST' && /versions\/\d+\/files$/.test(r.path));
        assert.ok(upload.body.includes('archive') && !upload.body.includes('name="platform"'));
        await screenshot(p, 'app-manage');
        await p.locator('.manage .file').getByRole('button', { name: 'Dosyayı sil' }).click();
        await p.locator('.manage .file').waitFor({ state: 'detached' });
        await p.locator('.manage').getByRole('button', { name: 'Kapat' }).click();
        await p.locator('.head .chip', { hasText: 'Uygulamalarım' }).click();
        await card(p, 'Yeni araç').getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Henüz uygulaman yok.', { exact: false }).waitFor();
        await p.close();
      },
    ],
    [
      'desktop mode without the media components: the notice put off once stays away after a reload, the video shows it inline, the screenshot still shows',
      async () => {
        const sysdeps_check = { ok: false, missing: ['gstreamer1.0-libav'], distro: 'debian', install_cmd: null, can_install: false };
        const p = await freshPage('/login', { desktop: true, commands: { sysdeps_check } });
        await p.getByRole('button', { name: 'Daha sonra' }).click();
        await signIn(p, 'demo', 'demo-pass');
        await p.waitForURL((u) => u.pathname !== '/login');
        await p.goto(new URL('/community/apps', p.url()).href);
        await card(p, 'Omni Notlar').click();
        // Put off once, the notice stays away after the page is loaded again.
        assert.equal(await p.getByRole('button', { name: 'Daha sonra' }).count(), 0);
        await p.locator('.detail .strip').getByText('Video/ses oynatma için sistem bileşenleri eksik').waitFor();
        assert.equal(await p.locator('.detail .strip video').count(), 0);
        assert.equal(await p.locator('.detail .strip img.shot').count(), 1);
        await p.close();
      },
    ],
  ];
};
