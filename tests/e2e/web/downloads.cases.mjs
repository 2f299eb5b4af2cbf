// The downloads panel and engine against the stand-in: on the web (bytes in
// memory, handed to the browser) and in desktop mode (the fake bridge's disk).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

export default ({ api, control, requests, signedInPage, screenshot }) => {
  const addFile = async (fields) => (await control('/__test/storage/file', { username: 'demo', ...fields })).json();
  const panelButton = (p) => p.locator('.topbar button[aria-label="İndirilenler"]');
  const row = (p, name) => p.locator('.task', { has: p.locator('.name', { hasText: name }) });
  const seededTasks = (file) => [
    { id: 3, name: 'rapor.pdf', status: 'downloading', loaded: file.size * 0.4, total: file.size, srcPath: `/storage/download/${file.fileId}` },
    { id: 2, name: 'eski.txt', status: 'done', loaded: 10, total: 10 },
    { id: 1, name: 'bozuk.zip', status: 'error', loaded: 0, total: 0, error: 'HTTP 500' },
  ];
  const rangesOf = async (fileId) =>
    (await requests()).filter((r) => r.path === `/api/storage/download/${fileId}`).map((r) => r.headers.range || null);

  return [
    [
      'web: stored tasks show after load; "Devam Et" saves the exact bytes; the badge counts until the pop-up opens',
      async () => {
        const p = await signedInPage('/home');
        await panelButton(p).click();
        await p.getByText('Henüz indirme yok.').waitFor();
        await screenshot(p, 'empty');
        const file = await addFile({ name: 'rapor.pdf', size: 300000 });
        await p.evaluate((tasks) => localStorage.setItem('downloads', JSON.stringify(tasks)), seededTasks(file));
        await p.reload();
        assert.equal(await panelButton(p).locator('.badge').count(), 0, 'nothing runs, nothing new');
        await panelButton(p).click();
        await row(p, 'rapor.pdf').getByText('Duraklatıldı · 40%').waitFor();
        await row(p, 'eski.txt').getByText('Tamamlandı · açmak için tıkla').waitFor();
        await row(p, 'bozuk.zip').getByText('HTTP 500').waitFor();
        await screenshot(p, 'states');

        const saved = p.waitForEvent('download');
        await row(p, 'rapor.pdf').getByRole('button', { name: 'Devam Et' }).click();
        const download = await saved;
        assert.equal(download.suggestedFilename(), 'rapor.pdf');
        assert.equal(sha256(await readFile(await download.path())), file.sha256);
        await row(p, 'rapor.pdf').getByText('Tamamlandı · açmak için tıkla').waitFor();
        assert.deepEqual(await rangesOf(file.fileId), [null], 'a reload keeps no bytes: the resume starts at 0');

        await p.locator('.backdrop').click();
        await panelButton(p).locator('.badge', { hasText: '1' }).waitFor();
        await panelButton(p).click();
        await p.locator('.backdrop').click();
        assert.equal(await panelButton(p).locator('.badge').count(), 0, 'opening marks it seen');

        await panelButton(p).click();
        await row(p, 'eski.txt').click({ button: 'right' });
        const labels = await p.locator('.ctx__item').allTextContents();
        assert.deepEqual(labels.map((l) => l.trim()), ['Listeden Sil']);
        await p.keyboard.press('Escape');
        await p.getByRole('button', { name: 'Bitenleri Temizle' }).click();
        await p.getByText('Henüz indirme yok.').waitFor();
        await p.close();
      },
    ],
    [
      'desktop: resume, pause, resume of a throttled file writes it exactly; "Klasörü Değiştir" is stored; "Dosyayı Sil" asks, then deletes',
      async () => {
        const p = await signedInPage('/home', { desktop: true });
        const file = await addFile({ name: 'rapor.pdf', size: 240000, throttle: 60000 });
        const task = (id) => ({ id, name: 'rapor.pdf', status: 'paused', loaded: 0, total: 0, srcPath: `/storage/download/${file.fileId}` });
        await p.evaluate((tasks) => window.__FAKE__.stores.set('downloads.json', new Map([['tasks', tasks]])), [task(1)]);
        await p.reload();
        await panelButton(p).click();
        await p.getByRole('button', { name: 'Klasörü Değiştir' }).waitFor();
        const first = row(p, 'rapor.pdf');
        await first.getByRole('button', { name: 'Devam Et' }).click();
        await first.locator('.line', { hasText: /^[1-9]\d*%/ }).waitFor();
        await first.getByRole('button', { name: 'Duraklat' }).click();
        await first.getByText(/^Duraklatıldı · \d+%$/).waitFor();
        await first.getByRole('button', { name: 'Devam Et' }).click();
        await first.getByText('Tamamlandı · açmak için tıkla').waitFor({ timeout: 30000 });
        const ranges = await rangesOf(file.fileId);
        assert.equal(ranges.length, 2);
        assert.equal(ranges[0], null);
        assert.match(ranges[1], /^bytes=[1-9]\d*-$/);
        const dir = '/home/omni/Downloads/omnidesk';
        const bytesAt = (path) => p.evaluate((at) => Array.from(window.__FAKE__.fs.bytes(at)), path);
        assert.equal(sha256(Buffer.from(await bytesAt(`${dir}/rapor.pdf`))), file.sha256);

        await p.evaluate(() => window.__FAKE__.on('plugin:dialog|open', '/home/omni/Belgeler'));
        await p.getByRole('button', { name: 'Klasörü Değiştir' }).click();
        await p.waitForFunction(() => window.__FAKE__.stores.get('settings.json')?.get('downloadDir') === '/home/omni/Belgeler');

        await first.click({ button: 'right' });
        assert.deepEqual((await p.locator('.ctx__item').allTextContents()).map((l) => l.trim()), ['Aç', 'Klasörü Aç', 'Dosyayı Sil']);
        await screenshot(p, 'menu');
        await p.locator('.ctx__item', { hasText: 'Dosyayı Sil' }).click();
        await p.getByText('“rapor.pdf” diskten silinsin mi?').waitFor();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Henüz indirme yok.').waitFor();
        assert.equal(await p.evaluate((path) => window.__FAKE__.fs.exists(path), `${dir}/rapor.pdf`), false);
        await p.close();
      },
    ],
    [
      'desktop: two tasks of one name write "rapor.pdf" and "rapor (1).pdf"; the mobile sheet shows the panel',
      async () => {
        const p = await signedInPage('/home', { desktop: true });
        const file = await addFile({ name: 'rapor.pdf', size: 5000 });
        const task = (id) => ({ id, name: 'rapor.pdf', status: 'paused', loaded: 0, total: 0, srcPath: `/storage/download/${file.fileId}` });
        await p.evaluate((tasks) => window.__FAKE__.stores.set('downloads.json', new Map([['tasks', tasks]])), [task(2), task(1)]);
        await p.setViewportSize({ width: 390, height: 800 });
        await p.reload();
        await p.locator('.mobile-nav .tab', { hasText: 'İndirilenler' }).click();
        const buttons = p.locator('.sheet .task').getByRole('button', { name: 'Devam Et' });
        await buttons.first().waitFor();
        await buttons.nth(1).click();
        await buttons.first().click();
        await p.locator('.sheet').getByText('Tamamlandı · açmak için tıkla').nth(1).waitFor();
        const names = await p.evaluate(() => window.__FAKE__.fs.list('/home/omni/Downloads/omnidesk'));
        assert.deepEqual(names, ['rapor (1).pdf', 'rapor.pdf']);
        await p.close();
      },
    ],
    [
      'the avatar loads; the top bar searches through the storage search',
      async () => {
        const p = await signedInPage('/home');
        const token = await p.evaluate(() => localStorage.getItem('authToken'));
        const form = new FormData();
        form.append('file', new Blob([Buffer.from(PNG, 'base64')], { type: 'image/png' }), 'a.png');
        const up = await fetch(`${api}/api/auth/avatar`, { method: 'POST', headers: { authorization: `Bearer ${token}` }, body: form });
        assert.equal(up.status, 200);
        await p.reload();
        const img = p.locator('.topbar img.av');
        await img.waitFor();
        await p.waitForFunction(() => document.querySelector('.topbar img.av').naturalWidth === 1);
        await p.locator('.topbar .search input').fill('notlar');
        await p.locator('.results').getByText('Notlar-özet.txt').waitFor();
        const search = (await requests()).find((r) => r.path === '/api/storage/search');
        assert.deepEqual(search.query, { q: 'notlar', limit: '8' });
        await p.close();
      },
    ],
  ];
};
