// The file manager, its item dialogs and the shared-with-me screen against
// the stand-in, between the accounts demo and ayse.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { toneWav } from './harness.mjs';
import { fontMatrixPdf, pdfDrawn, textPdf } from './pdfs.mjs';

export default ({ page, api, control, requests, signedInPage, signIn, screenshot, secondUser, visit }) => {
  const tile = (p, name) => p.locator('.sv__tile', { hasText: name });
  const menu = async (p, target, entry) => {
    await target.click({ button: 'right' });
    await p.locator('.ctx__item', { hasText: entry }).click();
  };
  const input = async (p, text) => {
    await p.locator('.dlg input').fill(text);
    await p.locator('.dlg input').press('Enter');
  };
  const drop = (p, selector, files) =>
    p.evaluate(
      ([sel, list]) => {
        const dt = new DataTransfer();
        for (const [name, text] of list) dt.items.add(new File([text], name, { type: 'text/plain' }));
        document.querySelector(sel).dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      },
      [selector, files],
    );

  return [
    [
      'file manager: folder, tree, breadcrumb, drop two files, rename, trash, restore, purge',
      async () => {
        const p = await signedInPage('/storage/files');
        await tile(p, 'Belgeler').waitFor();
        await p.locator('[data-newfolder]').click();
        await input(p, 'Projeler');
        await p.getByText('Klasör oluşturuldu').waitFor();
        await tile(p, 'Projeler').click();
        await p.locator('[data-crumbs]').getByText('Projeler').waitFor();
        await p.locator('.ft__row--active', { hasText: 'Projeler' }).waitFor();
        await p.getByText('Bu klasör boş. Dosya sürükle veya “Yükle”.').waitFor();
        await drop(p, '[data-content]', [['bir.txt', 'bir'], ['iki.txt', 'iki']]);
        await tile(p, 'iki.txt').waitFor();
        await tile(p, 'bir.txt').waitFor();
        await screenshot(p, 'files');
        await menu(p, tile(p, 'bir.txt'), 'Yeniden Adlandır');
        await input(p, 'üç.txt');
        await tile(p, 'üç.txt').waitFor();
        await menu(p, tile(p, 'üç.txt'), 'Sil');
        await p.locator('.dlg .btn.danger').click();
        await p.getByText('Silindi', { exact: true }).waitFor();
        await p.locator('[data-trash]').click();
        await p.locator('[data-trash-item="üç.txt"]').waitFor();
        await screenshot(p, 'trash');
        await p.locator('[data-trash-item="üç.txt"] [data-restore]').click();
        await p.getByText('Geri yüklendi').waitFor();
        await p.locator('[data-trash]').click();
        // Back in the folder the restored file is listed at once, without a reload.
        await tile(p, 'üç.txt').waitFor();
        await screenshot(p, 'restored');
        // The flash line covers no tile, and its end moves none.
        const flash = p.locator('[data-flash]', { hasText: 'Geri yüklendi' });
        const [line, during] = await Promise.all([flash.boundingBox(), tile(p, 'üç.txt').boundingBox()]);
        assert.ok(line.y + line.height <= during.y, `flash line ends at ${line.y + line.height}, the tile starts at ${during.y}`);
        await flash.waitFor({ state: 'detached' });
        assert.equal((await tile(p, 'üç.txt').boundingBox()).y, during.y);
        await menu(p, tile(p, 'üç.txt'), 'Sil');
        await p.locator('.dlg .btn.danger').click();
        await p.locator('[data-trash]').click();
        await p.locator('[data-trash-item="üç.txt"] [data-purge]').click();
        await p.locator('.dlg .btn.danger').click();
        await p.getByText('Kalıcı olarak silindi').waitFor();
        await p.getByText('Çöp kutusu boş.').waitFor();
        await p.close();
      },
    ],
    [
      'file manager: "?folder=&file=" previews; properties; a failing upload is named; a 401 leaves no file on screen',
      async () => {
        const p = await signedInPage('/home');
        const f = await (await control('/__test/storage/file', { username: 'demo', name: 'görüş.txt', folderId: 4, base64: Buffer.from('merhaba').toString('base64') })).json();
        await p.goto(`${page}/storage/files?folder=4&file=${f.fileId}`);
        await p.locator('.pv__name', { hasText: 'görüş.txt' }).waitFor();
        await screenshot(p, 'preview');
        await p.keyboard.press('Escape');
        await menu(p, p.locator('[data-content]'), 'Özellikler');
        await p.getByText('0 klasör, 2 dosya').waitFor();
        await screenshot(p, 'properties');
        await p.keyboard.press('Escape');
        await control('/__test/fault', { method: 'POST', path: '/api/storage/upload', status: 500, body: { error: 'Kota doldu' } });
        await drop(p, '[data-content]', [['kötü.txt', 'x']]);
        await p.getByText('kötü.txt yüklenemedi').waitFor();
        await control('/__test/fault', { path: '/api/storage/items', status: 401 });
        await tile(p, 'Belgeler').isVisible().catch(() => {});
        await p.locator('.ft__row', { hasText: 'Ana Klasör' }).click();
        await p.waitForURL((u) => u.pathname === '/login');
        await p.goto(p.url().replace(/\/login.*/, '/storage/files'));
        await p.getByText('Dosya yöneticisini kullanmak için giriş yap.').waitFor();
        assert.equal(await p.locator('.sv__tile').count(), 0);
        await p.close();
      },
    ],
    [
      'file manager: a PDF is drawn by the page itself in no frame, its worker a script file of the page; it pages, zooms and lays its links over the page; a font matrix that carries script runs none of it',
      async () => {
        const p = await signedInPage('/home');
        const workers = [];
        p.on('worker', (w) => workers.push(w.url()));
        await p.evaluate(() => {
          window.__violations = [];
          document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
        });
        const add = async (name, bytes) =>
          (await (await control('/__test/storage/file', { username: 'demo', name, contentType: 'application/pdf', base64: bytes.toString('base64') })).json()).fileId;
        const link = 'https://example.invalid/belge';
        const paged = await add('kılavuz.pdf', textPdf([{ text: 'Birinci sayfa', links: [{ uri: link, rect: [72, 600, 400, 660] }] }, { text: 'Ikinci sayfa' }, { text: 'Ucuncu sayfa' }]));
        const hostile = await add('yazı tipi.pdf', fontMatrixPdf("window.__pdfRan = 1; document.documentElement.dataset.pdfRan = '1'"));
        const pv = p.locator('.pv');
        const canvasWidth = () => pv.locator('canvas').evaluate((c) => c.getBoundingClientRect().width);
        const drawn = () => pdfDrawn(p, '.pv');

        await visit(p, `/storage/files?file=${paged}`);
        await pv.locator('[data-pdf=page]', { hasText: '1 / 3' }).waitFor();
        await drawn();
        assert.equal(await p.locator('iframe, embed, object').count(), 0, 'no frame, embed or object');
        await pv.locator(`.pdf__links a[href="${link}"][target=_blank][rel="noopener noreferrer"]`).waitFor({ state: 'attached' });
        assert.equal(await pv.locator('.pdf__links a').count(), 1);
        for (const [width, height] of [[800, 600], [1920, 1080]]) {
          await p.setViewportSize({ width, height });
          await p.waitForTimeout(300);
          await drawn();
          await screenshot(p, `preview-pdf-${width}x${height}`);
        }
        const fit = await canvasWidth();
        await pv.getByRole('button', { name: 'Sonraki sayfa' }).click();
        await pv.locator('[data-pdf=page]', { hasText: '2 / 3' }).waitFor();
        assert.equal(await pv.locator('.pdf__links a').count(), 0, 'the second page has no link');
        await pv.getByRole('button', { name: 'Yakınlaştır' }).click();
        await pv.getByRole('button', { name: 'genişliğe sığdır' }).filter({ hasText: '%125' }).waitFor();
        await p.waitForFunction((w) => document.querySelector('.pv .pdf canvas').getBoundingClientRect().width > w * 1.2, fit);
        await pv.locator('.pdf').press('End');
        await pv.locator('[data-pdf=page]', { hasText: '3 / 3' }).waitFor();
        await pv.getByRole('button', { name: 'genişliğe sığdır' }).click();
        await pv.getByRole('button', { name: 'genişliğe sığdır' }).filter({ hasText: '%100' }).waitFor();
        await p.keyboard.press('Escape');

        await visit(p, `/storage/files?file=${hostile}`);
        await pv.locator('[data-pdf=page]', { hasText: '1 / 1' }).waitFor();
        await drawn();
        await p.waitForTimeout(1000);
        assert.deepEqual(await p.evaluate(() => [window.__pdfRan ?? null, document.documentElement.dataset.pdfRan ?? null]), [null, null], 'no script of the document ran');
        assert.deepEqual(await p.evaluate(() => window.__violations), [], 'nothing of the viewer needed what the content policy refuses');
        assert.ok(workers.length > 0, 'the library reads in a worker');
        for (const url of workers) assert.match(url, new RegExp(`^${page.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/assets/pdf\\.worker[^/]*\\.mjs$`));
        await p.close();
      },
    ],
    [
      'file manager: audio and video play from bytes fetched with the token in a header; no address the page asks for carries it',
      async () => {
        const p = await signedInPage('/home');
        const asked = [];
        p.on('request', (r) => asked.push(r.url()));
        const add = async (name, contentType, bytes) =>
          (await (await control('/__test/storage/file', { username: 'demo', name, contentType, base64: bytes.toString('base64') })).json()).fileId;
        const audio = await add('ses.wav', 'audio/wav', toneWav(1));
        const video = await add('film.mp4', 'video/mp4', Buffer.from('not really a film'));
        const duration = (sel) =>
          p.locator(sel).evaluate((el) => (el.readyState >= 1 ? el.duration : new Promise((ok) => el.addEventListener('loadedmetadata', () => ok(el.duration), { once: true }))));
        await visit(p, `/storage/files?file=${audio}`);
        await p.locator('.pv audio').waitFor();
        assert.match(await p.locator('.pv audio').getAttribute('src'), /^blob:/);
        assert.equal(Math.round(await duration('.pv audio')), 1);
        await p.keyboard.press('Escape');
        await visit(p, `/storage/files?file=${video}`);
        await p.locator('.pv video').waitFor();
        assert.match(await p.locator('.pv video').getAttribute('src'), /^blob:/);
        for (const id of [audio, video]) assert.ok(asked.some((u) => u.endsWith(`/storage/download/${id}`)), `${id} fetched: ${asked}`);
        assert.deepEqual(asked.filter((u) => /[?&]token=/.test(u)), []);
        const seen = (await requests()).filter((r) => /\/storage\/(preview|download)\//.test(r.path));
        assert.deepEqual(seen.filter((r) => !r.headers.authorization), [], 'every media fetch names its user in a header');
        await p.close();
      },
    ],
    [
      'a folder of 10,000 files opens sorted with one collator, draws only the rows in sight and scrolls to its last tile',
      async () => {
        const p = await signedInPage('/home');
        const { folderId } = await (await control('/__test/storage/many', { username: 'demo', count: 10000 })).json();
        await p.evaluate(() => {
          const Real = Intl.Collator;
          window.__collators = 0;
          window.__localeCompares = 0;
          Intl.Collator = function Collator(...args) {
            window.__collators += 1;
            return new Real(...args);
          };
          Intl.Collator.prototype = Real.prototype;
          const compare = String.prototype.localeCompare;
          String.prototype.localeCompare = function localeCompare(...args) {
            window.__localeCompares += 1;
            return compare.apply(this, args);
          };
        });
        await p.locator('.topbar').waitFor();
        await visit(p, `/storage/files?folder=${folderId}`);
        await tile(p, 'belge-00001.txt').waitFor({ timeout: 20000 });
        const names = () => p.locator('.sv__tile').evaluateAll((ts) => ts.map((t) => t.dataset.item));
        const top = await names();
        assert.deepEqual(top.slice(0, 3), ['belge-00001.txt', 'belge-00002.txt', 'belge-00003.txt']);
        assert.ok(top.length < 200, `${top.length} tiles drawn`);
        const counts = await p.evaluate(() => [window.__collators, window.__localeCompares]);
        assert.ok(counts[0] <= 3 && counts[1] < 100, `collators ${counts[0]}, localeCompare calls ${counts[1]}`);
        await p.locator('[data-content]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
        const last = tile(p, 'zeytin.txt');
        await last.waitFor();
        assert.deepEqual((await names()).slice(-3), ['Çizelge.txt', 'ılık.txt', 'zeytin.txt']);
        const [box, view] = await Promise.all([last.boundingBox(), p.locator('[data-content]').boundingBox()]);
        assert.ok(box && box.y >= view.y && box.y + box.height <= view.y + view.height + 1, JSON.stringify({ box, view }));
        await p.locator('[data-content]').evaluate((el) => el.scrollTo(0, el.scrollHeight / 2));
        await tile(p, 'belge-05000.txt').waitFor();
        await screenshot(p, 'many');
        await p.close();
      },
    ],
    [
      'arrows move between the tiles by row and column, Home and End reach the ends of a long folder, F2 renames the focused item',
      async () => {
        const p = await signedInPage('/home');
        const { folderId } = await (await control('/__test/storage/many', { username: 'demo', count: 400 })).json();
        await p.locator('.topbar').waitFor();
        await visit(p, `/storage/files?folder=${folderId}`);
        const nth = (i) => `belge-${String(i + 1).padStart(5, '0')}.txt`;
        const focused = () => p.evaluate(() => document.activeElement && document.activeElement.dataset.item);
        const press = async (key, expected) => {
          await p.keyboard.press(key);
          await p.waitForFunction((name) => document.activeElement && document.activeElement.dataset.item === name, expected);
        };
        await tile(p, nth(0)).waitFor();
        const columns = await p.locator('.sv__tile').evaluateAll((ts) => ts.filter((t) => t.offsetTop === ts[0].offsetTop).length);
        assert.ok(columns > 1, `${columns} columns`);
        await tile(p, nth(0)).focus();
        await press('ArrowRight', nth(1));
        await press('ArrowDown', nth(1 + columns));
        await press('ArrowLeft', nth(columns));
        await press('ArrowUp', nth(0));
        await press('End', 'zeytin.txt');
        const [box, view] = await Promise.all([tile(p, 'zeytin.txt').boundingBox(), p.locator('[data-content]').boundingBox()]);
        assert.ok(box && box.y >= view.y && box.y + box.height <= view.y + view.height + 1, JSON.stringify({ box, view }));
        await press('Home', nth(0));
        await p.keyboard.press('F2');
        const name = p.locator('.dlg input');
        await name.waitFor();
        assert.equal(await name.inputValue(), nth(0));
        await screenshot(p, 'rename-by-key');
        await input(p, 'aaa-ilk.txt');
        await p.getByText('Yeniden adlandırıldı').waitFor();
        await tile(p, 'aaa-ilk.txt').waitFor();
        assert.equal(await tile(p, nth(0)).count(), 0);
        await p.close();
      },
    ],
    [
      'between accounts: demo shares a folder and a file with ayse; ayse browses, downloads, uploads, hides; demo revokes',
      async () => {
        const p = await signedInPage('/storage/files');
        await control('/__test/friends', { a: 1, b: 2 });
        await control('/__test/storage/file', { username: 'demo', name: 'paylaşım.txt', base64: Buffer.from('paylaş').toString('base64') });
        await control('/__test/storage/file', { username: 'demo', name: 'iç.txt', folderId: 4, base64: Buffer.from('iç').toString('base64') });
        await p.reload();
        await menu(p, tile(p, 'Belgeler'), 'Arkadaşla Paylaş');
        await p.locator('label', { hasText: 'ayse' }).locator('input').check();
        await p.locator('[data-perm="canAdd"]').check();
        await screenshot(p, 'friend-share');
        await p.locator('[data-share-send]').click();
        await p.getByText('Arkadaşla paylaşıldı').waitFor();
        await menu(p, tile(p, 'paylaşım.txt'), 'Arkadaşla Paylaş');
        await p.locator('label', { hasText: 'ayse' }).locator('input').check();
        await p.locator('[data-share-send]').click();
        await p.getByText('Arkadaşla paylaşıldı').waitFor();
        await menu(p, tile(p, 'Belgeler'), 'Erişimi Yönet');
        await p.locator('.al__entry [data-perm="canDelete"]').check();
        await p.getByText('İzin güncellendi').waitFor();
        await screenshot(p, 'access');
        await p.keyboard.press('Escape');

        const a = await secondUser(p, 'ayse', 'ayse-pass', '123456');
        await a.goto(`${page}/storage/shared`);
        await a.locator('.sv__tile', { hasText: 'demo' }).click();
        await a.locator('.sv__tile', { hasText: 'Belgeler' }).waitFor();
        await screenshot(a, 'shared-person');
        await a.locator('[data-tree-owner="demo"] [data-chevron]').click();
        await a.locator('[data-tree-folder="Belgeler"]').click();
        await a.locator('.sv__tile', { hasText: 'iç.txt' }).waitFor();
        await control('/__test/fault', { method: 'POST', path: '/api/friend-shares/', status: 500, times: 1 });
        await drop(a, '[data-content]', []);
        await a.evaluate(() => {
          const dt = new DataTransfer();
          dt.items.add(new File(['1'], 'bir.txt'));
          dt.items.add(new File(['2'], 'iki.txt'));
          const input = document.querySelector('[data-picker]');
          input.files = dt.files;
          input.dispatchEvent(new Event('change'));
        });
        await a.getByText('bir.txt yüklenemedi').waitFor();
        await a.locator('.sv__tile', { hasText: 'iki.txt' }).waitFor();
        await a.locator('[data-newfolder]').click();
        await a.locator('.dlg input').fill('Ek');
        await a.locator('.dlg input').press('Enter');
        await a.locator('.sv__tile', { hasText: 'Ek' }).waitFor();
        await screenshot(a, 'shared-browse');
        await a.locator('[data-crumbs] a', { hasText: 'demo' }).click();
        await a.locator('.sv__tile', { hasText: 'paylaşım.txt' }).click({ button: 'right' });
        const download = a.waitForEvent('download');
        await a.locator('.ctx__item', { hasText: 'İndir' }).click();
        assert.equal(await readFile(await (await download).path(), 'utf8'), 'paylaş');
        await a.keyboard.press('Escape');
        await a.locator('.sv__tile', { hasText: 'paylaşım.txt' }).click({ button: 'right' });
        await a.locator('.ctx__item', { hasText: 'Gizle' }).click();
        await a.getByText('Gizlendi').waitFor();
        await a.locator('.sv__tile', { hasText: 'paylaşım.txt' }).waitFor({ state: 'detached' });
        await a.locator('[data-show-hidden]').click();
        await a.locator('.sv__tile.sw__dim', { hasText: 'paylaşım.txt' }).click({ button: 'right' });
        await a.locator('.ctx__item', { hasText: 'Geri Getir' }).click();
        await a.getByText('Geri getirildi').waitFor();

        await menu(p, tile(p, 'paylaşım.txt'), 'Erişimi Yönet');
        await p.locator('[data-revoke]').click();
        await p.getByText('Erişim kaldırıldı').waitFor();
        await a.reload();
        await a.locator('.sv__tile', { hasText: 'demo' }).click();
        await a.locator('.sv__tile', { hasText: 'Belgeler' }).waitFor();
        assert.equal(await a.locator('.sv__tile', { hasText: 'paylaşım.txt' }).count(), 0);
        assert.ok((await requests()).some((r) => r.path.startsWith('/api/storage/download/')));
        await a.context().close();
        await p.close();
      },
    ],
    [
      'desktop: the sync panel lists devices and roots; "Klasörü İndir" writes to disk; a share deep link opens the public page',
      async () => {
        const asDemo = { authorization: 'Bearer tok-1', 'content-type': 'application/json' };
        const p = await signedInPage('/home', { desktop: true, commands: { sync_config: { deviceId: '1', deviceKey: 'k', roots: [], mirrors: [] }, 'plugin:deep-link|get_current': null } });
        const reg = await (await fetch(`${api}/api/sync/devices`, { method: 'POST', headers: asDemo, body: JSON.stringify({ name: 'Ofis', platform: 'linux', fingerprint: 'x' }) })).json();
        const id = reg.device.id;
        await fetch(`${api}/api/sync/devices/${id}/roots`, { method: 'PUT', headers: asDemo, body: JSON.stringify([{ relPath: 'Belgelerim', kind: 'dir', mode: 'rw', enabled: true }]) });
        // Sync devices outlive a reset, so the id is whatever the stand-in gave: this program is that device.
        await p.evaluate((deviceId) => window.__FAKE__.on('sync_config', { deviceId, deviceKey: 'k', roots: [], mirrors: [] }), String(id));
        await p.goto(`${page}/storage/files`);
        await p.locator('.sr__head').click();
        await p.locator(`[data-device="${id}"]`).click();
        await p.locator('[data-root-name="Belgelerim"]').waitFor();
        await screenshot(p, 'sync-panel');
        await p.locator('[data-root-name="Belgelerim"]').click();
        await p.waitForURL((u) => u.pathname === '/storage/sync' && u.searchParams.get('device') === String(id));
        await p.goto(`${page}/storage/files`);
        await menu(p, tile(p, 'Belgeler'), 'Klasörü İndir');
        await p.getByText('Klasör indiriliyor…').waitFor();
        await p.waitForFunction(() => window.__FAKE__.fs.exists('/home/omni/Downloads/omnidesk/Belgeler/Notlar-özet.txt'));
        assert.equal(await p.evaluate(() => window.__FAKE__.fs.text('/home/omni/Downloads/omnidesk/Belgeler/Notlar-özet.txt')), 'Özet');
        await p.evaluate(() => window.__FAKE__.emit('deep-link://new-url', ['mirola://share/abc123']));
        await p.waitForURL((u) => u.pathname === '/share/abc123');
        await p.getByText('Bağlantı açılamadı').waitFor();
        await p.close();
      },
    ],
  ];
};
