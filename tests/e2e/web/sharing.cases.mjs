// File sharing against the stand-in: public-link uploads for guests, the
// history and upload boxes of a signed-in user, and the public page of a
// password link made in the file manager.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

export default ({ page, api, control, requests, freshPage, signedInPage, screenshot }) => {
  const asDemo = { authorization: 'Bearer tok-1' };
  // A public-link upload of the demo account straight to the stand-in.
  async function uploadAsDemo(name, text) {
    const start = await fetch(`${api}/api/files/upload/start`, { method: 'POST', headers: { ...asDemo, 'content-type': 'application/json' }, body: JSON.stringify({ fileName: name, fileSize: text.length }) });
    const { uploadId } = await start.json();
    const form = new FormData();
    form.append('file', new Blob([text]), name);
    await fetch(`${api}/api/files/upload?uploadId=${uploadId}`, { method: 'POST', headers: asDemo, body: form });
  }
  const dropFiles = (p, selector, files) =>
    p.evaluate(
      ([sel, list]) => {
        const dt = new DataTransfer();
        for (const [name, text] of list) dt.items.add(new File([text], name, { type: 'text/plain' }));
        document.querySelector(sel).dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      },
      [selector, files],
    );
  const saved = async (p, click) => {
    const got = p.waitForEvent('download');
    await click();
    return readFile(await (await got).path(), 'utf8');
  };

  return [
    [
      'guest: of three dropped files one uploads; "Aç" opens "/d/{id}"; "İndir" saves the same bytes; a report',
      async () => {
        const p = await freshPage('/sharing/files');
        await p.getByText('Dosya seçmek için tıkla veya sürükle-bırak').waitFor();
        await screenshot(p, 'drop');
        await dropFiles(p, '[data-drop]', [['ilk.txt', 'ilk dosya'], ['ikinci.txt', 'x'], ['üçüncü.txt', 'y']]);
        await p.getByText('Yükleme tamamlandı').waitFor();
        await screenshot(p, 'result');
        const uploads = (await requests()).filter((r) => r.path.startsWith('/api/files/upload/start'));
        assert.equal(uploads.length, 1);
        assert.match(await p.locator('[data-delete-link]').inputValue(), /\/files\/delete\/.+\?token=/);
        await p.locator('[data-open]').click();
        await p.waitForURL(/\/d\/[^/]+$/);
        await p.locator('[data-name]', { hasText: 'ilk.txt' }).waitFor();
        await p.getByText('0 indirme').waitFor();
        assert.equal(await saved(p, () => p.locator('[data-download]').click()), 'ilk dosya');
        await p.getByText('İndirildi').waitFor();
        // The count follows the download without a reload.
        await p.getByText('1 indirme').waitFor();
        await screenshot(p, 'public-file');
        await p.locator('[data-report]').click();
        await p.locator('[data-details]').fill('  kötü içerik  ');
        await p.locator('[data-email]').fill('a@b.test');
        await screenshot(p, 'report');
        await p.locator('[data-report-send]').click();
        await p.getByText('Bildirimin alındı. İncelenip gerekirse içerik kaldırılır.').waitFor();
        const sent = (await requests()).find((r) => r.path === '/api/abuse/report');
        assert.deepEqual(
          { ...JSON.parse(sent.body), url: undefined },
          { url: undefined, kind: 'file', fileRef: new URL(p.url()).pathname.split('/').pop(), reason: 'illegal', details: 'kötü içerik', email: 'a@b.test' },
        );
        assert.doesNotMatch(JSON.parse(sent.body).url, /token/);
        await p.close();
      },
    ],
    [
      'signed in: "Linklerim" pages on scrolling; a box gets a delivery after "dropbox:received", is closed and deleted',
      async () => {
        const p = await signedInPage('/sharing/files');
        for (let i = 1; i <= 54; i++) await uploadAsDemo(`eski-${i}.txt`, `eski ${i}`);
        await dropFiles(p, '[data-drop]', [['tek.txt', 'tek']]);
        await p.getByText('Yükleme tamamlandı').waitFor();
        await p.locator('[data-tab-history]').click();
        await p.locator('[data-entry="tek.txt"]').waitFor();
        await p.locator('[data-count]', { hasText: '50+' }).waitFor();
        await screenshot(p, 'history');
        await p.locator('[data-entry="eski-1.txt"]').scrollIntoViewIfNeeded().catch(() => {});
        await p.locator('.sh__sentinel').scrollIntoViewIfNeeded();
        await p.locator('[data-entry="eski-1.txt"]').waitFor();
        await p.locator('[data-count]', { hasText: /^55$/ }).waitFor();
        assert.equal(await p.locator('[data-entry]').count(), 55);
        await p.locator('[data-tab-history]').click();

        await p.locator('[data-tab-boxes]').click();
        await p.getByText('Henüz kutu yok.').waitFor();
        await p.locator('[data-box-name]').fill('Faturalar');
        await p.locator('[data-box-create]').click();
        await p.locator('[data-box="Faturalar"]').waitFor();
        const box = (await requests()).find((r) => r.method === 'POST' && r.path === '/api/dropbox');
        assert.deepEqual(JSON.parse(box.body), { name: 'Faturalar' });
        await p.locator('[data-box="Faturalar"] [data-deliveries]').click();
        await p.getByText('Henüz gönderim yok.').waitFor();
        const boxes = (await requests()).filter((r) => r.path === '/api/dropbox' && r.method === 'GET').length;
        const [{ id: boxId }] = await (await fetch(`${api}/api/dropbox`, { headers: asDemo })).json();
        await control('/__test/dropbox/deliver', { boxId, fileName: 'fatura.pdf', size: 2048, senderName: 'Ali', senderMessage: 'Ekim' });
        await p.evaluate(() => window.dispatchEvent(new Event('dropbox:received')));
        await p.locator('[data-box-line]', { hasText: '1 gönderim · 2.0 KB' }).waitFor();
        assert.ok((await requests()).filter((r) => r.path === '/api/dropbox' && r.method === 'GET').length > boxes);
        await p.locator('[data-box="Faturalar"] [data-deliveries]').click();
        await p.locator('[data-delivery="fatura.pdf"]', { hasText: '"Ekim"' }).waitFor();
        await screenshot(p, 'boxes');
        await p.locator('[data-box="Faturalar"] [data-toggle]').click();
        await p.locator('[data-box="Faturalar"] .tag', { hasText: 'kapalı' }).waitFor();
        await p.locator('[data-box="Faturalar"] [data-remove]').click();
        await p.locator('.dlg .btn.danger').click();
        await p.getByText('Kutu silindi').waitFor();
        await p.close();
      },
    ],
    [
      'upload boxes: Enter pressed again while a box is created creates one box; limits out of range are refused',
      async () => {
        const p = await signedInPage('/sharing/files');
        await p.locator('[data-tab-boxes]').click();
        await p.getByText('Henüz kutu yok.').waitFor();
        await control('/__test/fault', { method: 'POST', path: '/api/dropbox', status: 200, delayMs: 600, body: { id: 'b1', name: 'Yeni', url: `${page}/u/b1` } });
        const name = p.locator('[data-box-name]');
        await name.fill('Yeni');
        await name.press('Enter');
        await name.press('Enter');
        await p.locator('[data-box-create]').click({ force: true });
        await p.getByText('Kutu oluşturuldu, link kopyalandı').or(p.getByText('Link kopyalandı')).first().waitFor();
        const posts = () => requests().then((all) => all.filter((r) => r.method === 'POST' && r.path === '/api/dropbox').length);
        assert.equal(await posts(), 1);
        await name.fill('Büyük');
        await p.locator('input[placeholder="En çok MB / dosya"]').fill('4096');
        await name.press('Enter');
        await p.getByText('Dosya başına boyut 1 ile 2048 MB arasında olmalı').waitFor();
        assert.equal(await posts(), 1);
        await p.close();
      },
    ],
    [
      'a password link with limit 1: "Şifre yanlış", then the file; no token in the copied address; refused after; 451 and 404',
      async () => {
        const p = await signedInPage('/storage/files');
        await p.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: page });
        const f = await (await control('/__test/storage/file', { username: 'demo', name: 'gizli.txt', base64: Buffer.from('gizli içerik').toString('base64') })).json();
        await p.reload();
        await p.locator('.sv__tile', { hasText: 'gizli.txt' }).click({ button: 'right' });
        await p.locator('.ctx__item', { hasText: 'Link Paylaş' }).click();
        await p.locator('[data-password]').fill('parola');
        await p.locator('[data-limit]').fill('1');
        await p.getByText('Tek indirmelik: ilk indirmeden sonra link kendini imha eder.').waitFor();
        await screenshot(p, 'link-dialog');
        // The expiry calendar shows whole, above the dialog: every corner of it is the calendar.
        for (const size of [{ width: 800, height: 600 }, { width: 1920, height: 1080 }]) {
          await p.setViewportSize(size);
          await p.locator('[data-expiry] input').click();
          const panel = p.locator('.p-datepicker-panel');
          await panel.waitFor();
          const box = await panel.boundingBox();
          // Within the window, up to its frame's 2 px when it only fits above the field at 600 px.
          assert.ok(box.x >= -2 && box.y >= -2 && box.x + box.width <= size.width + 2 && box.y + box.height <= size.height + 2, JSON.stringify({ box, size }));
          const corners = [[box.x + 3, box.y + 3], [box.x + box.width - 3, box.y + 3], [box.x + 3, box.y + box.height - 3], [box.x + box.width - 3, box.y + box.height - 3]];
          for (const at of corners) assert.ok(await p.evaluate(([x, y]) => Boolean(document.elementFromPoint(x, y)?.closest('.p-datepicker-panel')), at), `calendar at ${at}`);
          await screenshot(p, `link-expiry-${size.width}`);
          await p.keyboard.press('Escape');
          await panel.waitFor({ state: 'detached' });
        }
        await p.locator('[data-create]').click();
        // The made link is shown, and stays until the dialog is closed.
        await p.getByText('Link kopyalandı · 0/1 indirme').waitFor();
        await p.waitForTimeout(500);
        const shownLink = await p.locator('[data-link]').inputValue();
        await screenshot(p, 'link-made');
        await p.locator('[data-close-link]').click();
        await p.getByText('Paylaşım linki kopyalandı').waitFor();
        const sent = (await requests()).find((r) => r.path === `/api/storage/files/${f.id}/share`);
        assert.deepEqual(JSON.parse(sent.body), { password: 'parola', maxDownloads: 1 });
        const link = await p.evaluate(() => navigator.clipboard.readText());
        assert.equal(shownLink, link);
        const code = link.split('/share/')[1];
        assert.ok(code);

        await p.goto(`${page}/share/${code}`);
        await p.getByText('Bu paylaşım şifreli.').waitFor();
        await p.locator('[data-password]').fill('yanlış');
        await p.locator('[data-verify]').click();
        await p.getByText('Şifre yanlış').waitFor();
        await p.locator('[data-password]').fill('parola');
        await p.locator('[data-password]').press('Enter');
        await p.locator('[data-download]').waitFor();
        await p.locator('[data-copy-address]').click();
        const address = await p.evaluate(() => navigator.clipboard.readText());
        assert.ok(address.endsWith(`/share/${code}`), address);
        assert.doesNotMatch(address, /token/);
        assert.equal(await saved(p, () => p.locator('[data-download]').click()), 'gizli içerik');
        await screenshot(p, 'public-share');
        await p.reload();
        await p.getByText('Dosya bulunamadı ya da paylaşım süresi dolmuş.').waitFor();
        await control('/__test/fault', { path: '/api/share/', status: 451 });
        await p.reload();
        await p.getByText('Bu içerik bir şikâyet üzerine kaldırıldı.', { exact: false }).waitFor();
        await screenshot(p, 'takedown');
        await p.close();
      },
    ],
  ];
};
