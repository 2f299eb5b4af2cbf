// The game manager against the stand-in: projects, the general tab with the
// key, members and their rights, content tabs and the public endpoints.
import assert from 'node:assert/strict';

export default ({ api, control, freshPage, signedInPage, screenshot, visit }) => {
  const tab = (p, label) => p.locator('.gm .tabbtn', { hasText: label });
  const status = (p, text) => p.locator('.gm .status', { hasText: text }).waitFor();
  const projectCard = (p, name) => p.locator('.gm .card', { hasText: name });

  return [
    [
      'signed out; create, reload reopens, edit with job and revert, key renewal invalidates the old key, delete',
      async () => {
        const out = await freshPage('/gamemanager');
        await out.getByText('Game Manager için giriş yap.').waitFor();
        await out.close();

        const p = await signedInPage('/gamemanager');
        await projectCard(p, 'Uzay Macerası').waitFor();
        await projectCard(p, 'Kare Kaçış').getByText('maintainer').waitFor();
        await screenshot(p, 'projects');
        await p.goto(new URL('/gamemanager?p=999', p.url()).href);
        await status(p, 'Proje açılamadı');
        await projectCard(p, 'Uzay Macerası').waitFor();
        // A link to a project opens it on a screen already shown, and again
        // after the list and another screen, from the screen cache.
        await visit(p, '/gamemanager?p=1');
        await p.locator('.gm .head h2', { hasText: 'Uzay Macerası' }).waitFor();
        await p.locator('.gm').getByRole('button', { name: 'Projeler', exact: true }).click();
        await projectCard(p, 'Uzay Macerası').waitFor();
        await visit(p, '/home');
        await visit(p, '/gamemanager?p=1');
        await p.locator('.gm .head h2', { hasText: 'Uzay Macerası' }).waitFor();
        await screenshot(p, 'link-opens-project');
        await p.locator('.gm').getByRole('button', { name: 'Projeler', exact: true }).click();
        await projectCard(p, 'Uzay Macerası').waitFor();
        await p.getByRole('button', { name: 'Yeni proje' }).click();
        await p.locator('.gm-ov input').first().fill('  Deneme  ');
        await p.locator('.gm-ov').getByRole('button', { name: 'Oluştur' }).click();
        await status(p, 'Proje oluşturuldu');
        await p.waitForURL(/\/gamemanager\?p=\d+$/);
        await p.reload();
        await p.locator('.gm .head h2', { hasText: 'Deneme' }).waitFor();

        const name = p.locator('.general input').first();
        await name.fill('Deneme 2');
        await p.getByRole('button', { name: 'Geri al' }).click();
        assert.equal(await name.inputValue(), 'Deneme');
        await name.fill('Deneme 2');
        await p.getByRole('button', { name: 'Kaydet' }).click();
        await status(p, 'Proje güncellendi');
        await p.locator('.gm .head h2', { hasText: 'Deneme 2' }).waitFor();

        await p.getByRole('button', { name: 'Göster' }).click();
        const oldKey = (await p.locator('.general .key').textContent()).trim();
        assert.equal(oldKey.length, 40);
        await p.getByRole('button', { name: 'Anahtarı yenile' }).click();
        await p.locator('.dlg').getByRole('button', { name: 'Yenile' }).click();
        await status(p, 'API anahtarı yenilendi');
        await p.locator('.general .key').filter({ hasNotText: oldKey }).waitFor();
        const oldCheck = await fetch(`${api}/api/gamemanager/check?key=${oldKey}&platform=android&version=1.0.0&language=tr`);
        assert.equal(oldCheck.status, 401);
        await screenshot(p, 'general');
        await p.getByRole('button', { name: 'Projeyi sil' }).click();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await status(p, 'Proje silindi');
        await projectCard(p, 'Uzay Macerası').waitFor();
        await projectCard(p, 'Deneme 2').waitFor({ state: 'detached' });
        await p.close();
      },
    ],
    [
      'content tabs: versions, errors (toggle, search), warnings, maintenance with a variable the endpoint fills',
      async () => {
        const p = await signedInPage('/gamemanager?p=1');
        await tab(p, 'Versiyonlar').click();
        await p.getByRole('button', { name: 'Platform ekle' }).click();
        assert.equal(await p.locator('.gm-ov select').first().inputValue(), 'ios', 'first platform without a record');
        const editor = await p.locator('.gm-ov .form').boundingBox();
        assert.ok(editor.width > 900, `the versions editor is ${editor.width} px wide`);
        await screenshot(p, 'versions-editor');
        await p.locator('.gm-ov').getByRole('button', { name: 'Kaydet' }).click();
        await status(p, 'Versiyonlar kaydedildi');
        await p.locator('.box .tag', { hasText: 'ios' }).waitFor();
        await screenshot(p, 'versions');

        await tab(p, 'Hata kodları').click();
        await p.getByPlaceholder('Ara…', { exact: true }).fill('auth');
        await p.locator('.record').nth(1).waitFor();
        assert.equal(await p.locator('.record').count(), 2);
        await p.locator('.record', { hasText: 'AUTH_FAILED' }).getByRole('button', { name: 'Pasifleştir' }).click();
        await p.locator('.record.dim', { hasText: 'AUTH_FAILED' }).waitFor();
        await screenshot(p, 'messages');

        await tab(p, 'Uyarılar').click();
        await p.getByRole('button', { name: 'Uyarı ekle' }).click();
        await p.getByPlaceholder('örn. Sunucu bakımı').fill('Yeni sürüm');
        for (const pl of ['android', 'ios', 'windows']) await p.locator('.gm-ov .chip', { hasText: pl }).click();
        await p.locator('.gm-ov .chip', { hasText: 'android' }).click();
        await p.locator('.gm-ov .chip', { hasText: 'ios' }).click();
        await p.locator('.gm-ov .chip', { hasText: 'windows' }).click();
        await p.locator('.gm-ov').getByRole('button', { name: 'Kaydet' }).click();
        await status(p, 'Kaydedildi');
        await p.locator('.record', { hasText: 'Yeni sürüm' }).getByText('tüm platformlar').waitFor();

        await tab(p, 'Bakım').click();
        await p.locator('.switch input').check();
        await p.getByPlaceholder('değer (örn. 18:00)').fill('21:30');
        await p.getByPlaceholder('203.0.113.7').fill('');
        await p.getByRole('button', { name: 'Kaydet' }).click();
        await status(p, 'Bakım modu kaydedildi');
        await tab(p, 'Bakım').getByText('AÇIK').waitFor();
        await screenshot(p, 'maintenance');
        const key = (await (await fetch(`${api}/api/gamemanager/projects/1`, { headers: { Authorization: 'Bearer tok-1' } })).json()).data.apiKey;
        const m = await (await fetch(`${api}/api/gamemanager/maintenance?key=${key}&language=tr`)).json();
        assert.deepEqual(m.data, { enabled: true, title: 'Bakım', message: 'Tahmini bitiş 21:30' });
        const state = await (await fetch(`${api}/api/gamemanager/projects/1/maintenance`, { headers: { Authorization: 'Bearer tok-1' } })).json();
        assert.equal(state.data.note, 'ekstra alan', 'fields the page does not know go back unchanged');

        await control('/__test/fault', { method: 'PUT', path: '/api/gamemanager/projects/1/maintenance', status: 429, headers: { 'Retry-After': '7' }, body: {}, times: 1 });
        await p.getByRole('button', { name: 'Kaydet' }).click();
        await status(p, '7 sn sonra');
        await p.close();
      },
    ],
    [
      'members: add the maintainer with rights; signed in as them only granted tabs show and a 403 shows its text; API tester',
      async () => {
        const p = await signedInPage('/gamemanager?p=1');
        await tab(p, 'Üyeler').click();
        await p.locator('.member', { hasText: 'zeynep' }).getByRole('button', { name: 'Yetkiler' }).click();
        await p.locator('input[data-col="view"]').uncheck();
        await p.getByRole('checkbox', { name: 'Versiyonlar gör' }).check();
        await p.getByRole('checkbox', { name: 'Versiyonlar düzenle' }).check();
        await p.getByRole('checkbox', { name: 'API test aracı' }).check();
        await p.locator('.gm-ov').getByRole('button', { name: 'Kaydet' }).click();
        await status(p, 'Üye güncellendi');
        await p.locator('.member', { hasText: 'zeynep' }).getByText('1/6 bölüm · API test').waitFor();
        await screenshot(p, 'members');

        await tab(p, 'API').click();
        await p.getByRole('button', { name: 'Çalıştır' }).click();
        await p.locator('.answer', { hasText: '"valid": true' }).waitFor();
        await p.locator('.tag.good', { hasText: '200' }).waitFor();
        await screenshot(p, 'api');
        await p.close();

        // Signing in starts afresh: the owner grants the same rights again.
        const z = await signedInPage('/home', { username: 'zeynep', password: 'zeynep-pass' });
        const owner = { Authorization: 'Bearer tok-1', 'Content-Type': 'application/json' };
        const members = (await (await fetch(`${api}/api/gamemanager/projects/1/members`, { headers: owner })).json()).data;
        const zeynep = members.find((m) => m.username === 'zeynep');
        const rights = { role: 'maintainer', canViewVersions: true, canEditVersions: true, canUseApiTester: true };
        await fetch(`${api}/api/gamemanager/projects/1/members/${zeynep.id}`, { method: 'PUT', headers: owner, body: JSON.stringify(rights) });
        await z.goto(new URL('/gamemanager?p=1', z.url()).href);
        await tab(z, 'Versiyonlar').waitFor();
        const labels = (await z.locator('.gm .tabbtn').allTextContents()).map((t) => t.replace(/\d+$/, '').trim());
        assert.deepEqual(labels, ['Genel', 'Versiyonlar', 'Üyeler', 'API']);
        assert.equal(await z.getByRole('button', { name: 'Anahtarı yenile' }).count(), 0);
        await control('/__test/fault', { method: 'PUT', path: '/api/gamemanager/projects/1/versions/', status: 403, body: { error: 'Bu işlem için yetkin yok' }, times: 1 });
        await tab(z, 'Versiyonlar').click();
        await z.locator('.box', { hasText: 'android' }).getByRole('button', { name: 'Düzenle' }).click();
        await z.locator('.gm-ov').getByRole('button', { name: 'Kaydet' }).click();
        await status(z, 'Bu işlem için yetkin yok');
        await z.close();
      },
    ],
  ];
};
