// The network and archive tools in desktop mode: the fake bridge answers the
// native commands and dialogs as the program would.
import assert from 'node:assert/strict';

export const options = {
  desktop: true,
  commands: {
    net_ip_info: { ip: '127.0.0.1', city: 'Yerel', region: 'Loopback', country_name: 'Test', country_code: 'TS', latitude: 0, longitude: 0 },
    clip_write_text: null,
  },
};

const calls = (p, cmd) => p.evaluate((c) => window.__FAKE__.callsOf(c).map((x) => x.args), cmd);
const tab = (p, name) => p.getByRole('tab', { name, exact: true }).click();
const panel = (p) => p.locator('[role="tabpanel"]:visible');

export default ({ api, freshPage, screenshot }) => [
  [
    'network: every tab with the program\'s answers',
    async () => {
      const p = await freshPage('/tools/network');
      await p.getByRole('heading', { name: 'Network Araçları' }).waitFor();
      await p.getByText('Test (TS)').waitFor();
      assert.deepEqual(await calls(p, 'net_ip_info'), [{ query: '' }]);
      await screenshot(p, 'network-myip');

      await p.evaluate(() => {
        const f = window.__FAKE__;
        f.on('net_ip_info', ({ query }) =>
          query === 'invalid' ? { ip: 'invalid', error: true, reason: 'Invalid IP Address' } : { ip: query, city: 'Ankara', country_name: 'Türkiye', country_code: 'TR', org: 'Örnek ISP', asn: 'AS64500', latitude: 39.9, longitude: 32.8, timezone: 'Europe/Istanbul' });
        f.on('net_dns', ({ name }) => [{ type: 'A', value: '192.0.2.10' }, { type: 'AAAA', value: '2001:db8::10' }, { type: 'MX', value: `10 mail.${name}.` }]);
        f.on('net_http', ({ url }) => {
          if (url.startsWith('https://example.test')) throw 'SSL connect error';
          return { ok: true, status: 200, statusText: 'OK', headers: [['content-type', 'text/html'], ['x-raw', ''], ['set-cookie', 'a=1']], elapsedMs: 18, finalUrl: `${url}/`, serverIp: '127.0.0.1' };
        });
        f.on('net_tcp_ping', ({ host, port, count }) =>
          port === 1
            ? { host, port, sent: count, received: 0, timesMs: [], avgMs: null, minMs: null, maxMs: null }
            : { host, port, sent: count, received: count - 1, timesMs: [12.5, 150, 480].slice(0, count - 1), avgMs: 214.17, minMs: 12.5, maxMs: 480 });
      });

      await tab(p, 'IP Sorgula');
      await panel(p).locator('input').fill('invalid');
      await panel(p).locator('input').press('Enter');
      await p.getByText('Bulunamadı: Invalid IP Address').waitFor();
      await panel(p).locator('input').fill(' 8.8.8.8 ');
      await panel(p).getByRole('button', { name: 'Sorgula' }).click();
      await panel(p).getByText('Türkiye (TR)').waitFor();
      await screenshot(p, 'network-lookup');

      await tab(p, 'DNS');
      await panel(p).locator('input').fill('example.test');
      await panel(p).getByText('Kayıt bulunamadı.').waitFor();
      await panel(p).locator('input').press('Enter');
      await panel(p).getByText('10 mail.example.test.').click();
      await p.getByText('Kopyalandı').waitFor();
      assert.deepEqual(await calls(p, 'clip_write_text'), [{ text: '10 mail.example.test.' }]);
      await screenshot(p, 'network-dns');

      await tab(p, 'Site Kontrol');
      await panel(p).locator('input').fill('https://example.test/a/b');
      await panel(p).getByRole('button', { name: 'Kontrol' }).click();
      await panel(p).getByText('Erişilemez').waitFor();
      assert.deepEqual((await calls(p, 'net_http')).map((a) => a.url), ['https://example.test', 'http://example.test']);
      assert.equal(await panel(p).getByText('10 mail.example.test.').count(), 0);
      assert.equal(await p.locator('.error').count(), 0);
      await screenshot(p, 'network-site');

      await tab(p, 'Headers');
      await panel(p).locator('input').fill('http://127.0.0.1/net/raw-header');
      await panel(p).getByRole('button', { name: 'Getir' }).click();
      await panel(p).getByRole('cell', { name: 'set-cookie' }).waitFor();
      assert.equal(await panel(p).locator('tbody tr').count(), 3);
      await screenshot(p, 'network-headers');

      await tab(p, 'Ping');
      const [host, port, count] = await panel(p).locator('input').all();
      await host.fill('127.0.0.1');
      await port.fill('1');
      await count.fill('');
      await host.press('Enter');
      await panel(p).getByText('Yanıt yok (port kapalı veya host erişilemez).').waitFor();
      await panel(p).getByText('0/4 yanıt').waitFor();
      await port.fill('8080');
      await count.fill('4');
      await panel(p).getByRole('button', { name: 'Ping' }).click();
      await panel(p).getByText('3/4 yanıt').waitFor();
      assert.deepEqual(await calls(p, 'net_tcp_ping'), [{ host: '127.0.0.1', port: 1, count: 4 }, { host: '127.0.0.1', port: 8080, count: 4 }]);
      // Against the stand-in every ready-made target is this computer, the platform's port first.
      const apiPort = new URL(api).port;
      const chips = await panel(p).locator('.chip').allTextContents();
      assert.deepEqual(chips.map((c) => c.trim()), [`Platform · 127.0.0.1:${apiPort}`, 'Bu bilgisayar · localhost']);
      await panel(p).locator('.chip').first().click();
      await panel(p).getByText(`127.0.0.1:${apiPort}`, { exact: true }).waitFor();
      await screenshot(p, 'network-ping');
      await p.close();
    },
  ],
  [
    'archive: a 100000-entry list scrolls virtually; a 7z list error under the name; extraction and its folder',
    async () => {
      const p = await freshPage('/tools/archive');
      await p.getByRole('heading', { name: 'Archive' }).waitFor();
      await p.evaluate(() => {
        const f = window.__FAKE__;
        const entries = Array.from({ length: 100000 }, (_, i) => (i % 10 === 0 ? { name: `dir${i}/`, size: 0, isDir: true } : { name: `dir${i - (i % 10)}/file-${i}.txt`, size: i * 37, isDir: false }));
        f.on('plugin:dialog|open', ({ directory }) => (directory ? '/home/omni/Documents/cikti' : '/home/omni/Downloads/büyük.zip'));
        f.on('archive_list', ({ path }) => {
          if (path.endsWith('.7z')) throw '7z için önizleme yok — doğrudan çıkarın.';
          return entries;
        });
        f.on('archive_extract', () => new Promise((r) => setTimeout(() => r(12), 300)));
      });
      await p.getByRole('button', { name: 'Arşiv Seç' }).click();
      await p.getByText('büyük.zip · 100000 öğe').waitFor();
      const rows = await p.locator('.entry').count();
      assert.ok(rows > 0 && rows < 100, `${rows} rows in the DOM`);
      await screenshot(p, 'archive-list');
      await p.locator('.entries').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await p.getByText('dir99990/file-99999.txt').waitFor();
      assert.equal(await p.locator('.entry', { hasText: 'file-99999.txt' }).innerText(), 'dir99990/file-99999.txt\n3.5 MB');

      await p.getByRole('button', { name: 'Çıkar…' }).click();
      await p.locator('.pi-spinner').waitFor();
      await p.getByText('12 öğe çıkarıldı').waitFor();
      const extract = await calls(p, 'archive_extract');
      assert.deepEqual(extract, [{ path: '/home/omni/Downloads/büyük.zip', dest: '/home/omni/Documents/cikti' }]);
      await p.getByRole('button', { name: 'Klasörü Aç' }).click();
      assert.deepEqual(await p.evaluate(() => window.__FAKE__.opened), ['/home/omni/Documents/cikti']);
      await screenshot(p, 'archive-extracted');

      await p.evaluate(() => window.__FAKE__.on('plugin:dialog|open', '/home/omni/Downloads/paket.7z'));
      await p.getByRole('button', { name: 'Arşiv Seç' }).click();
      await p.getByText('7z için önizleme yok — doğrudan çıkarın.').waitFor();
      assert.equal(await p.locator('.name').innerText(), 'paket.7z');
      assert.ok(await p.getByRole('button', { name: 'Çıkar…' }).isEnabled());
      await screenshot(p, 'archive-7z');
      await p.close();
    },
  ],
  [
    'archive: create a tar.gz from files and a folder',
    async () => {
      const p = await freshPage('/tools/archive');
      await p.getByRole('heading', { name: 'Archive' }).waitFor();
      await p.evaluate(() => {
        const f = window.__FAKE__;
        f.on('plugin:dialog|open', ({ directory }) => (directory ? '/home/omni/Documents/proje' : ['/home/omni/a.txt', '/home/omni/b.txt']));
        f.on('plugin:dialog|save', '/home/omni/Desktop/yedek.tar.gz');
        f.on('archive_create', null);
      });
      await p.getByText('Oluştur', { exact: true }).click();
      await p.getByText('Henüz öğe eklenmedi.').waitFor();
      await p.getByRole('button', { name: 'Dosya Ekle' }).click();
      await p.getByRole('button', { name: 'Dosya Ekle' }).click();
      await p.getByRole('button', { name: 'Klasör Ekle' }).click();
      assert.equal(await p.locator('.items li').count(), 3);
      await p.getByText('TAR.GZ', { exact: true }).click();
      await screenshot(p, 'archive-create');
      await p.getByRole('button', { name: 'Oluştur…' }).click();
      await p.getByText('Arşiv oluşturuldu').waitFor();
      const saved = await calls(p, 'plugin:dialog|save');
      assert.deepEqual(saved, [{ title: 'Arşivi kaydet', defaultPath: 'arsiv.tar.gz', filters: [{ name: 'TAR.GZ', extensions: ['gz'] }] }]);
      assert.deepEqual(await calls(p, 'archive_create'), [
        { format: 'tar.gz', output: '/home/omni/Desktop/yedek.tar.gz', items: ['/home/omni/a.txt', '/home/omni/b.txt', '/home/omni/Documents/proje'] },
      ]);
      await p.getByRole('button', { name: 'Klasörü Aç' }).click();
      assert.deepEqual(await p.evaluate(() => window.__FAKE__.opened), ['/home/omni/Desktop']);
      await screenshot(p, 'archive-created');
      await p.close();
    },
  ],
];
