// The clipboard pool ("Pano") in desktop mode against the stand-in: items
// sent by the demo devices, the fake bridge as this computer's clipboard.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const SETTINGS = { autoSend: false, autoReceiveFrom: [], maxMb: 20, sendText: true, sendImage: true, sendFile: true };
const BASE = {
  sync_status: { state: 'idle', queued: 0, transferring: null, lastSyncAt: null, error: null },
  sync_conflicts: [],
  sync_default_mirror_root: '/home/omni/MirolaSync',
  clip_settings: SETTINGS,
  clip_copy: null,
};
export const options = { desktop: true, commands: BASE };

export default ({ api, control, signedInPage, screenshot }) => {
  const call = async (method, path, { body, headers = {} } = {}) => {
    const raw = Buffer.isBuffer(body);
    const r = await fetch(api + path, {
      method,
      headers: { Authorization: 'Bearer tok-1', ...(body && !raw ? { 'Content-Type': 'application/json' } : {}), ...headers },
      body: body === undefined ? undefined : raw ? body : JSON.stringify(body),
    });
    const text = await r.text();
    return text ? JSON.parse(text) : null;
  };
  const headersOf = async (id) => {
    const d = (await (await fetch(`${api}/__test/state`)).json()).sync.devices.find((x) => x.id === id);
    return { 'x-sync-device': String(id), 'x-sync-key': d.key };
  };
  const clip = async (id, body) => call('POST', '/api/sync/clipboard', { body, headers: await headersOf(id) });
  async function setUp() {
    await control('/__test/sync/demo?user=1');
    const me = (await call('POST', '/api/sync/devices', { body: { name: 'Bu PC', platform: 'linux', fingerprint: 'fp-clip' } })).device;
    const [home, phone] = (await call('GET', '/api/sync/devices')).filter((d) => d.id !== me.id).map((d) => d.id);
    await call('DELETE', '/api/sync/clipboard');
    const config = { deviceId: me.id, slug: me.slug, name: 'Bu PC', roots: [], mirrors: [], mirrorRoot: null, lastSeq: 0, paused: false };
    return { me, home, phone, config };
  }
  const open = async (config) => {
    const p = await signedInPage('/storage/clipboard', {
      commands: { ...BASE, sync_config: config, clip_set_settings: SETTINGS },
    });
    await p.evaluate(() => localStorage.setItem('mirrorRootAsked', '1'));
    return p;
  };
  const refresh = (p) => p.locator('.cp-bar button[title=Yenile]').click();
  const group = (p, name) => p.locator(`[data-group="${name}"]`);
  const flash = (p, text) => p.locator('.sy-flash', { hasText: text }).waitFor();

  return [
    [
      'groups, older pages, copy, download, remove, clear all',
      async () => {
        const { home, phone, config } = await setUp();
        const p = await open(config);
        for (let i = 1; i <= 55; i += 1) await clip(home, { kind: 'text', text: `not ${i}\n<b>ikinci satır</b>` });
        const bytes = Buffer.from('rapor içeriği');
        const h = await headersOf(phone);
        await call('PUT', `/api/sync/blocks/${sha256(bytes)}`, { body: bytes, headers: { ...h, 'Content-Type': 'application/octet-stream' } });
        await clip(phone, { kind: 'file', fileName: 'rapor.txt', mime: 'text/plain', size: bytes.length, hash: sha256(bytes), blocks: [sha256(bytes)] });
        await refresh(p);
        await group(p, 'Ev Bilgisayarı').getByText('55 öğe').waitFor();
        assert.deepEqual(await p.locator('[data-group]').evaluateAll((els) => els.map((e) => e.dataset.group)), ['Bu PC', 'Ev Bilgisayarı', 'Telefon']);
        await group(p, 'Ev Bilgisayarı').locator('.cp-head button').first().click();
        await group(p, 'Ev Bilgisayarı').locator('[data-item]').nth(49).waitFor();
        assert.equal(await group(p, 'Ev Bilgisayarı').locator('[data-item]').count(), 50);
        await group(p, 'Ev Bilgisayarı').getByRole('button', { name: 'Daha eski' }).click();
        await group(p, 'Ev Bilgisayarı').locator('[data-item]').nth(54).waitFor();
        assert.equal(await group(p, 'Ev Bilgisayarı').getByRole('button', { name: 'Daha eski' }).count(), 0);
        await group(p, 'Ev Bilgisayarı').getByText('<b>ikinci satır</b>').first().waitFor();
        await p.locator('.cp-bar').scrollIntoViewIfNeeded();
        await screenshot(p, 'pool');

        await group(p, 'Ev Bilgisayarı').locator('[data-item]').first().getByRole('button', { name: 'Kopyala' }).click();
        await flash(p, 'Metin panoya kopyalandı');
        const [copied] = await p.evaluate(() => window.__FAKE__.callsOf('clip_copy').map((c) => c.args.item));
        assert.equal(copied.text, 'not 55\n<b>ikinci satır</b>');

        await group(p, 'Ev Bilgisayarı').locator('[data-item]').first().getByRole('button', { name: 'Sil' }).click();
        await group(p, 'Ev Bilgisayarı').getByText('54 öğe').waitFor();

        await group(p, 'Telefon').locator('.cp-head button').first().click();
        await group(p, 'Telefon').getByRole('button', { name: 'İndir' }).click();
        await p.waitForFunction(() => JSON.stringify(window.__FAKE__.fs.list('/home/omni/Downloads/omnidesk')).includes('rapor.txt'), null, { timeout: 10000 });

        await p.getByRole('button', { name: 'Tümünü temizle' }).click();
        await p.getByRole('button', { name: 'Temizle', exact: true }).click();
        await flash(p, 'Temizlendi');
        await group(p, 'Telefon').getByText('0 öğe').waitFor();
        assert.deepEqual((await call('GET', '/api/sync/clipboard/summary')).map((g) => g.count), [0, 0, 0]);
        await p.close();
      },
    ],
    [
      'sends the current clipboard, switches "oto al", shows a pushed item',
      async () => {
        const { me, home, config } = await setUp();
        const p = await open(config);
        await clip(home, { kind: 'text', text: 'evden' });
        await refresh(p);
        // The native side sends what the clipboard holds; here it was sent from outside.
        const sent = await clip(me.id, { kind: 'text', text: 'şu anki pano' });
        // A kind switched off: the native refusal shows in the error colour, a send that worked in the success colour.
        const colourOf = (text) =>
          p.locator('.sy-flash', { hasText: text }).evaluate((el) => {
            const css = getComputedStyle(document.documentElement);
            const probe = (v) => {
              const s = document.createElement('span');
              s.style.color = css.getPropertyValue(v);
              document.body.append(s);
              const c = getComputedStyle(s).color;
              s.remove();
              return c;
            };
            const c = getComputedStyle(el).color;
            return c === probe('--danger') ? 'danger' : c === probe('--success') ? 'success' : c;
          });
        await p.evaluate(() => window.__FAKE__.on('clip_send_now', () => Promise.reject('Metin gönderimi kapalı (Pano ayarları)')));
        await group(p, 'Ev Bilgisayarı').getByText('evden').waitFor();
        await p.getByRole('button', { name: 'Şu anki panoyu gönder' }).click();
        await flash(p, 'Metin gönderimi kapalı (Pano ayarları)');
        assert.equal(await colourOf('Metin gönderimi kapalı'), 'danger');
        await p.evaluate((item) => {
          window.__FAKE__.on('clip_send_now', item);
          window.__FAKE__.on('clip_set_settings', (a) => a);
        }, sent);
        await p.getByRole('button', { name: 'Şu anki panoyu gönder' }).click();
        await flash(p, 'Pano havuza gönderildi');
        assert.equal(await colourOf('Pano havuza gönderildi'), 'success');
        await group(p, 'Bu PC').getByText('şu anki pano').waitFor();

        await group(p, 'Ev Bilgisayarı').locator('label', { hasText: 'oto al' }).locator('input').click();
        await flash(p, 'Ev Bilgisayarı cihazından oto al açık');
        await p.locator('label', { hasText: 'Tüm cihazlardan oto al' }).getByText('(bazıları)').waitFor();
        const sets = await p.evaluate(() => window.__FAKE__.callsOf('clip_set_settings').map((c) => c.args.autoReceiveFrom));
        assert.deepEqual(sets, [[home]]);

        const pushed = await clip(home, { kind: 'text', text: 'anında gelen' });
        await p.evaluate((item) => window.dispatchEvent(new CustomEvent('clip:event', { detail: { type: 'added', payload: item } })), pushed);
        await group(p, 'Ev Bilgisayarı').getByText('anında gelen').waitFor();
        await group(p, 'Ev Bilgisayarı').getByText('2 öğe').waitFor();
        await screenshot(p, 'pool-live');
        await p.close();
      },
    ],
  ];
};
