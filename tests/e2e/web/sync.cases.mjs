// The sync screen in desktop mode against the stand-in: the fake bridge plays
// the native engine (its sync_register registers at the stand-in, its
// sync_config names that device); the stand-in holds the demo devices.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { pdfDrawn, textPdf } from './pdfs.mjs';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const PDF = textPdf([{ text: 'Kilavuz' }, { text: 'Ikinci sayfa' }]);
const BASE = {
  sync_status: { state: 'idle', queued: 0, transferring: null, lastSyncAt: null, error: null },
  sync_conflicts: [],
  sync_default_mirror_root: '/home/omni/MirolaSync',
  sync_local_path: null,
  sync_start: null,
  sync_pull_now: null,
  sync_rescan: null,
  clip_settings: { autoSend: false, autoReceiveFrom: [], maxMb: 20, sendText: true, sendImage: true, sendFile: true },
};
export const options = { desktop: true, commands: BASE };

export default ({ api, control, signedInPage, screenshot }) => {
  const call = async (method, path, { body, headers = {} } = {}) => {
    const r = await fetch(api + path, {
      method,
      headers: { Authorization: 'Bearer tok-1', ...(body && !Buffer.isBuffer(body) ? { 'Content-Type': 'application/json' } : {}), ...headers },
      body: body === undefined ? undefined : Buffer.isBuffer(body) ? body : JSON.stringify(body),
    });
    const text = await r.text();
    return text ? JSON.parse(text) : null;
  };
  const keyOf = async (id) => (await (await fetch(`${api}/__test/state`)).json()).sync.devices.find((d) => d.id === id).key;
  // Commits `bytes` at `path` as device `id` (one block).
  async function commit(id, path, bytes) {
    const headers = { 'x-sync-device': String(id), 'x-sync-key': await keyOf(id) };
    await call('PUT', `/api/sync/blocks/${sha256(bytes)}`, { body: bytes, headers: { ...headers, 'Content-Type': 'application/octet-stream' } });
    const c = { path, hash: sha256(bytes), size: bytes.length, blocks: [sha256(bytes)] };
    return (await call('POST', '/api/sync/commit', { body: { targetDeviceId: null, changes: [c] }, headers })).results[0];
  }
  // The demo devices and this computer registered as "Bu PC"; a page on the sync screen.
  async function setUp(at = '/storage/sync', extra = {}) {
    await control('/__test/sync/demo?user=1');
    const me = await call('POST', '/api/sync/devices', { body: { name: 'Bu PC', platform: 'linux', fingerprint: 'fp-e2e' } });
    const config = { deviceId: me.device.id, deviceKey: '***', slug: me.device.slug, name: 'Bu PC', roots: [], mirrors: [], shareMirrors: [], mirrorRoot: null, lastSeq: 0, paused: false };
    const p = await signedInPage(at, { commands: { ...BASE, sync_config: config, ...extra } });
    await p.evaluate(() => localStorage.setItem('mirrorRootAsked', '1'));
    return { p, me: me.device, config };
  }
  const tab = (p, name) => p.locator(`[data-tab=${name}]`).click();
  const fakeCalls = (p, cmd) => p.evaluate((c) => window.__FAKE__.callsOf(c).map((x) => x.args), cmd);
  const flash = (p, text) => p.locator('.sy-flash', { hasText: text }).waitFor();
  const demoIds = async () => (await call('GET', '/api/sync/devices')).filter((d) => d.name !== 'Bu PC').map((d) => d.id);

  return [
    [
      'registers this computer from the welcome screen',
      async () => {
        await control('/__test/sync/wipe?user=1');
        const p = await signedInPage('/storage/sync', { commands: { ...BASE, sync_config: { deviceId: null, roots: [], mirrors: [] }, sync_resume: { found: false } } });
        await p.evaluate((origin) => {
          window.__FAKE__.on('sync_register', async (a) => {
            const r = await fetch(`${origin}/api/sync/devices`, {
              method: 'POST',
              headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${a.token}` },
              body: JSON.stringify({ name: a.name, platform: a.platform, fingerprint: 'fp-welcome', replaceDeviceId: a.replaceDeviceId }),
            });
            const d = (await r.json()).device;
            window.__FAKE__.on('sync_config', { deviceId: d.id, slug: d.slug, name: a.name, roots: [], mirrors: [], mirrorRoot: null, lastSeq: 0, paused: false });
            return { deviceId: d.id };
          });
        }, api);
        await p.getByText('Bu cihaza bir ad ver', { exact: true }).waitFor();
        await screenshot(p, 'setup');
        await p.locator('input[name=deviceName]').fill('Çalışma Masası');
        await p.getByRole('button', { name: 'Kaydet', exact: true }).click();
        await flash(p, 'Cihaz kaydedildi');
        await p.locator('[data-device="Çalışma Masası"]').first().waitFor();
        await p.getByText('Klasör senkronu kapalı.').waitFor();
        assert.deepEqual((await call('GET', '/api/sync/devices')).map((d) => d.name), ['Çalışma Masası']);
        const [started] = await fakeCalls(p, 'sync_start');
        assert.equal(started.api, api);
        await p.close();
      },
    ],
    [
      'adds a folder with excludes (the rules are saved before the engine gets the root); saves retention, rules and the mirror folder',
      async () => {
        const { p, me, config } = await setUp('/storage/sync', { sync_set_mirror_root: '/home/omni/Ayna' });
        await p.evaluate((cfg) => {
          window.__order = [];
          window.__FAKE__.on('plugin:dialog|open', '/home/omni/Projeler');
          window.__FAKE__.on('sync_start', () => (window.__order.push('sync_start'), null));
          window.__FAKE__.on('sync_set_roots', async (a) => {
            const seen = await (await fetch(`${window.__OMNIDESK__.config.apiOrigin}/__test/sync/requests?user=1`)).json();
            window.__order.push(seen.some((r) => r.method === 'PUT' && r.path === '/api/sync/ignore') ? 'roots after rules' : 'roots first');
            window.__FAKE__.on('sync_config', { ...cfg, roots: a.roots });
            return null;
          });
        }, config);
        await p.getByRole('button', { name: 'Klasör ekle' }).click();
        await p.locator('[data-pick]').click();
        await p.getByText('/home/omni/Projeler').waitFor();
        await p.locator('textarea[name=excludes]').fill('node_modules/, *.log\n\n');
        await screenshot(p, 'add-root');
        await p.getByRole('button', { name: 'Ekle', exact: true }).click();
        await flash(p, 'Klasör senkrona eklendi');
        await p.locator('[data-root=Projeler]').waitFor();
        // The engine starts first; the hub's push of the saved rules may start it again.
        const order = await p.evaluate(() => window.__order);
        assert.equal(order[0], 'sync_start');
        assert.deepEqual(order.filter((x) => x !== 'sync_start'), ['roots after rules']);
        const rules = await call('GET', `/api/sync/ignore?deviceId=${me.id}`);
        assert.deepEqual(rules.device, ['node_modules/', '*.log']);

        await tab(p, 'settings');
        await p.evaluate(() => window.__FAKE__.on('plugin:dialog|open', '/home/omni/Ayna'));
        await p.locator('input[name=keepVersions]').fill('');
        await p.locator('input[name=trashDays]').fill('14');
        await screenshot(p, 'settings');
        await p.locator('section', { hasText: 'Saklama politikası' }).getByRole('button', { name: 'Kaydet' }).click();
        await flash(p, 'Ayarlar kaydedildi');
        assert.deepEqual(await call('GET', '/api/sync/settings'), { keepVersions: null, keepDays: null, trashDays: 14, clipboardKeepItems: 200, clipboardKeepDays: 30 });
        await p.locator('textarea[name=globalRules]').fill('*.iso\n\n Downloads/ ');
        await p.locator('[data-save=global]').click();
        await flash(p, 'Ortak kurallar kaydedildi');
        await p.locator('textarea[name=deviceRules]').fill('target/');
        await p.locator('[data-save=device]').click();
        await flash(p, 'Bu cihazın kuralları kaydedildi');
        const saved = await call('GET', `/api/sync/ignore?deviceId=${me.id}`);
        assert.deepEqual([saved.global, saved.device], [['*.iso', 'Downloads/'], ['target/']]);
        await p.getByRole('button', { name: 'Değiştir' }).click();
        await flash(p, 'Mirola klasörü: /home/omni/Ayna (mevcut aynalar taşındı, eksikler yeniden iniyor)');
        assert.deepEqual(await fakeCalls(p, 'sync_set_mirror_root'), [{ root: '/home/omni/Ayna', moveExisting: true }]);
        await p.close();
      },
    ],
    [
      "another device's root: mirror it, download a cloud file, preview versions, restore and download one; shares: mirror one, change a mode, create one from the tree",
      async () => {
        const { p } = await setUp('/storage/sync', { sync_set_mirrors: null, sync_download: null, sync_set_share_mirrors: null });
        const [home] = await demoIds();
        await commit(home, 'Belgeler/foto.png', PNG);
        await commit(home, 'Belgeler/kılavuz.pdf', PDF);
        await commit(home, 'Belgeler/Proje/plan.md', Buffer.from('# Plan\n\n- Taslak\n- Gözden geçirme\n- <b>Bitti</b>\n'));
        await p.locator('[data-device="Ev Bilgisayarı"]').first().click();
        await p.getByText('Aynalanırsa buraya iner:').waitFor();
        await p.locator('label', { hasText: 'Tamamını aynala' }).locator('input').click();
        await flash(p, `Ev Bilgisayarı aynalanıyor → /home/omni/MirolaSync/dev${home}`);
        assert.deepEqual((await fakeCalls(p, 'sync_set_mirrors'))[0].mirrors, [{ sourceDeviceId: home, sourcePath: '', enabled: true }]);
        await p.locator('[data-root=Belgeler] button').first().click();
        const row = (path) => p.locator(`[data-node="${path}"]`);
        await row('Belgeler/Proje').waitFor();
        await row('Belgeler/foto.png').getByText('Bulutta').waitFor();
        await screenshot(p, 'files');
        await row('Belgeler/foto.png').locator('button[title="Bu dosyayı indir"]').click();
        await row('Belgeler/foto.png').getByText('Eşit').waitFor();
        const [dl] = await fakeCalls(p, 'sync_download');
        assert.equal(dl.deviceId, home);
        assert.equal(typeof dl.versionId, 'number');

        await row('Belgeler/foto.png').getByRole('button', { name: 'Geçmiş' }).click();
        await p.locator('.sy-preview-img').waitFor();
        await p.keyboard.press('Escape');
        await row('Belgeler/kılavuz.pdf').getByRole('button', { name: 'Geçmiş' }).click();
        await p.locator('.sy-preview-pdf [data-pdf=page]', { hasText: '1 / 2' }).waitFor();
        assert.equal(await p.locator('.sy-history iframe').count(), 0);
        const viewport = p.viewportSize();
        for (const [width, height] of [[800, 600], [1920, 1080]]) {
          await p.setViewportSize({ width, height });
          await p.waitForTimeout(300);
          await pdfDrawn(p, '.sy-history');
          await screenshot(p, `history-pdf-${width}x${height}`);
        }
        await p.setViewportSize(viewport);
        await p.keyboard.press('Escape');
        await row('Belgeler/Proje').locator('button').first().click();
        await row('Belgeler/Proje/plan.md').getByRole('button', { name: 'Geçmiş' }).click();
        await p.locator('.sy-markdown li', { hasText: '<b>Bitti</b>' }).waitFor();
        await screenshot(p, 'history');
        await p.locator('.sy-version[data-version="1"]').click();
        await p.locator('.sy-markdown li', { hasText: 'Gözden geçirme' }).waitFor();
        await p.getByRole('button', { name: 'Bu sürüme dön' }).click();
        await p.getByRole('button', { name: 'Geri dön' }).click();
        await p.locator('.sy-version[data-version="3"]').waitFor();
        await p.locator('.sy-version[data-version="1"]').click();
        await p.getByRole('button', { name: 'v1 indir' }).click();
        await p.waitForFunction(() => window.__FAKE__.fs.list('/home/omni/Downloads/omnidesk').some((e) => String(e.name || e).includes('plan (v1).md')), null, { timeout: 10000 }).catch(async () => {
          throw new Error(`downloads: ${JSON.stringify(await p.evaluate(() => window.__FAKE__.fs.list('/home/omni/Downloads')))}`);
        });
        await p.keyboard.press('Escape');
        await row('Belgeler/Alışveriş listesi.txt').getByRole('button', { name: 'Geçmiş' }).click();
        await p.locator('.sy-pre', { hasText: 'Ekmek' }).waitFor();
        await p.keyboard.press('Escape');

        await tab(p, 'shares');
        await control('/__test/friends', { a: 1, b: 2 });
        const share = (path) => p.locator(`.sy-share-row[data-share="${path}"]`);
        await share('Tarifler').waitFor();
        await screenshot(p, 'shares');
        await share('Tarifler').locator('input[role=switch]').click();
        await flash(p, 'Tarifler yerelde aynalanacak');
        const [sent] = await fakeCalls(p, 'sync_set_share_mirrors');
        assert.deepEqual(Object.keys(sent.mirrors[0]).sort(), ['deviceId', 'deviceSlug', 'enabled', 'kind', 'mode', 'ownerUsername', 'path', 'shareId']);
        assert.deepEqual([sent.mirrors[0].deviceSlug, sent.mirrors[0].ownerUsername, sent.mirrors[0].enabled], ['ay-e-laptop', 'ayse', true]);
        await share('Belgeler').locator('.p-select').click();
        await p.getByRole('option', { name: 'Yazılabilir' }).click();
        await flash(p, 'Mod güncellendi');
        assert.equal((await call('GET', '/api/sync/shares')).byMe[0].mode, 'rw');

        await tab(p, 'files');
        await p.locator('[data-device="Ev Bilgisayarı"]').first().click();
        await p.locator('[data-root=Belgeler] button').first().click();
        await p.locator('[data-node="Belgeler/Proje"] button[title="Arkadaşla senkron paylaş"]').click();
        await p.getByText('Öğe: Belgeler/Proje').waitFor();
        await p.locator('.p-dialog .p-select').first().click();
        await p.getByRole('option', { name: 'ayse' }).click();
        await p.getByRole('button', { name: 'Paylaş', exact: true }).click();
        await flash(p, 'Paylaşıldı');
        assert.deepEqual((await call('GET', '/api/sync/shares')).byMe.map((s) => s.path).sort(), ['Belgeler', 'Belgeler/Proje']);
        await p.close();
      },
    ],
    [
      'resolves a conflict with each choice; restores a deleted file from the trash',
      async () => {
        const { p, me } = await setUp('/storage/sync?tab=conflicts');
        const made = [];
        for (const [i, name] of ['a.txt', 'b.txt', 'c.txt'].entries()) {
          const r = await commit(me.id, name, Buffer.from(`ilk ${i}`));
          const c = await (await fetch(`${api}/__test/sync/conflict`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ nodeId: r.nodeId, content: `çakışan ${i}`, authorDeviceId: me.id }) })).json();
          made.push({ nodeId: c.nodeId, path: c.path, deviceId: me.id, versionId: c.versionId, headVersionId: c.headVersionId, at: new Date().toISOString() });
        }
        await p.evaluate((list) => {
          window.__conflicts = list;
          window.__FAKE__.on('sync_conflicts', () => window.__conflicts);
          window.__FAKE__.on('sync_conflict_done', (a) => ((window.__conflicts = window.__conflicts.filter((c) => c.nodeId !== a.nodeId)), null));
        }, made);
        await p.locator('.sy-status button[title=Yenile]').click().catch(async (e) => {
          await screenshot(p, 'debug');
          throw e;
        });
        await p.locator('[data-conflict="a.txt"]').waitFor();
        await screenshot(p, 'conflicts');
        for (const [name, label] of [['a.txt', 'Ayrı sürüm sakla'], ['b.txt', 'Benimkini güncel yap'], ['c.txt', 'Onunkini al']]) {
          await p.locator(`[data-conflict="${name}"]`).getByRole('button', { name: 'Çöz' }).click();
          await p.locator('.sy-choice', { hasText: label }).click();
          if (name === 'a.txt') await screenshot(p, 'conflict-dialog');
          await p.getByRole('button', { name: 'Uygula' }).click();
          await flash(p, 'Çakışma çözüldü');
          await p.locator(`[data-conflict="${name}"]`).waitFor({ state: 'detached' });
        }
        const actions = (await (await fetch(`${api}/__test/sync/requests?user=1`)).json())
          .filter((r) => r.path.endsWith('/resolve')).map((r) => JSON.parse(r.body).action);
        assert.deepEqual(actions, ['keep_both', 'make_current', 'take_theirs']);
        await p.getByText('Çakışma yok.').waitFor();
        await tab(p, 'activity');
        await p.locator('.sy-list-row', { hasText: 'a (Bu PC).txt' }).getByText('ekledi').waitFor();
        await screenshot(p, 'activity');

        await tab(p, 'deleted');
        await p.locator('td', { hasText: 'eski not.txt' }).first().waitFor();
        await screenshot(p, 'deleted');
        await p.getByRole('row', { name: /eski not\.txt/ }).getByRole('button', { name: 'Geri yükle' }).click();
        await p.getByText('Geri yükle: eski not.txt').waitFor();
        await p.locator('.p-dialog').getByRole('button', { name: 'Geri yükle' }).click();
        await flash(p, 'eski not.txt geri yüklendi');
        await p.getByText('Silinen öğe yok.').waitFor();
        await p.close();
      },
    ],
    [
      "renames, edits another device's mirrors, demotes with an e-mail code",
      async () => {
        const { p } = await setUp('/storage/sync?tab=devices');
        const [home, phone] = await demoIds();
        await control('/__test/sync/revoke?user=1', { required: true, method: 'email', code: '654321' });
        const row = (name) => p.locator(`.sy-device-row[data-device="${name}"]`);
        await row('Telefon').waitFor();
        await screenshot(p, 'devices');
        await row('Bu PC').locator('button[title="Adı değiştir"]').click();
        await p.locator('input[name=newName]').fill('Ofis PC');
        await p.locator('.p-dialog').getByRole('button', { name: 'Kaydet' }).click();
        await row('Ofis PC').waitFor();
        await row('Ev Bilgisayarı').getByRole('button', { name: 'Aynalar…' }).click();
        await p.locator('.sy-mirror-row[data-device=Telefon] input[role=switch]').click();
        await p.locator('.sy-mirror-row[data-device=Telefon] input.p-inputtext').fill('/Kamera/');
        await screenshot(p, 'mirrors');
        await p.locator('.p-dialog').getByRole('button', { name: 'Kaydet' }).click();
        await flash(p, 'Ev Bilgisayarı aynaları güncellendi, indirme başlıyor');
        assert.deepEqual(await call('GET', `/api/sync/devices/${home}/mirrors`), [{ sourceDeviceId: phone, sourcePath: 'Kamera', enabled: true }]);
        await row('Telefon').getByRole('button', { name: 'Düşür' }).click();
        await p.getByRole('button', { name: 'Kod gönder' }).click();
        await p.getByText('d***@mirola.test adresine 6 haneli kod gönderildi.').waitFor();
        await screenshot(p, 'demote');
        await p.locator('input[name=code]').fill('111111');
        await p.locator('.p-dialog').getByRole('button', { name: 'Düşür' }).click();
        await p.locator('.p-dialog').getByText('Kod hatalı').waitFor();
        await p.locator('input[name=code]').fill('654321');
        await p.locator('.p-dialog').getByRole('button', { name: 'Düşür' }).click();
        await flash(p, 'Telefon düşürüldü');
        await row('Telefon').getByText('sadece görüntüle').waitFor();
        assert.equal(await row('Telefon').getByRole('button', { name: 'Düşür' }).count(), 0);
        await p.close();
      },
    ],
    [
      'at 900 px the tab strip keeps the active tab in view, also the last one',
      async () => {
        const { p } = await setUp('/storage/clipboard');
        await p.setViewportSize({ width: 900, height: 760 });
        const inStrip = (name) =>
          p.locator(`[data-tab=${name}]`).evaluate((t) => {
            const strip = t.closest('.p-tablist-content').getBoundingClientRect();
            const r = t.getBoundingClientRect();
            return t.getAttribute('data-p-active') === 'true' && r.left >= strip.left - 0.5 && r.right <= strip.right + 0.5;
          });
        await p.locator('[data-tab=clipboard][data-p-active=true]').waitFor();
        assert.equal(await inStrip('clipboard'), true);
        await screenshot(p, 'tabs-900');
        await tab(p, 'files');
        await p.locator('[data-tab=files][data-p-active=true]').waitFor();
        assert.equal(await inStrip('files'), true);
        await p.close();
      },
    ],
  ];
};
