// The Redis screen in desktop mode: the fake bridge plays a small key space
// (web/features/redis/fakeRedis.js); connections come from the form and the stand-in.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

export const options = { desktop: true };

const MODEL = readFileSync(new URL('../../../web/features/redis/fakeRedis.js', import.meta.url), 'utf8').replace('export function', 'function');

// Installs the key space into the page's fake bridge as window.__REDIS__.
function installModel(source) {
  const list = (items, kind) => Object.assign(items, { [kind]: true });
  const model = new Function(`${source}; return fakeRedis;`)()({
    'user:1': '{"id":12345678901234567890,"tags":["a","b"]}',
    'user:2': '42',
    'user:1:posts': list(['p1', 'p2'], 'list'),
    'session:x': { ip: '127.0.0.1', agent: 'omni' },
    events: { stream: true },
  });
  for (const [cmd, answer] of Object.entries(model.commands)) window.__FAKE__.on(cmd, answer);
  window.__REDIS__ = model;
}

export default ({ signedInPage, screenshot }) => {
  async function connected() {
    const p = await signedInPage('/server/redis');
    await p.getByRole('heading', { name: 'Yeni Bağlantı' }).waitFor();
    await p.evaluate(installModel, MODEL);
    await p.fill('input[placeholder="Host"]', '127.0.0.1');
    await p.fill('input[placeholder="6379"]', '7000');
    await p.locator('#redis-cluster').click();
    await p.getByRole('button', { name: 'Düğüm ekle' }).click();
    await p.fill('input[placeholder="10.0.0.2:6379"]', ' 127.0.0.1:7001 ');
    await p.getByRole('button', { name: 'Bağlan' }).click();
    await p.getByText('Anahtarlar (5)').waitFor();
    return p;
  }
  const value = (p, key) => p.evaluate((k) => { const v = window.__REDIS__.space.get(k); return Array.isArray(v) ? [...v] : v; }, key);
  const flash = (p, text) => p.locator('[data-flash]').getByText(text).waitFor();

  return [
    [
      'connects to a cluster; edits a JSON string, list and hash items',
      async () => {
        const p = await connected();
        const args = await p.evaluate(() => window.__FAKE__.callsOf('redis_connect')[0].args);
        assert.deepEqual([args.cluster, args.nodes, args.port], [true, ['127.0.0.1:7001'], 7000]);
        await p.locator('[data-folder]', { hasText: 'user' }).click();
        await p.locator('[data-folder]').nth(2).click();
        await p.locator('[data-key="user:1"]').click();
        await p.locator('[data-json-editor] .cm-content').getByText('12345678901234567890').waitFor();
        await screenshot(p, 'tree');
        await p.locator('[data-json-editor] .cm-content').click();
        await p.keyboard.press('Control+End');
        await p.keyboard.press('ArrowUp');
        await p.keyboard.press('ArrowUp');
        await p.keyboard.press('End');
        await p.keyboard.type(',"c"');
        await p.getByText('geçerli JSON').waitFor();
        await screenshot(p, 'json');
        await p.getByRole('button', { name: 'Küçült' }).click();
        await p.locator('[data-key-view]').getByRole('button', { name: 'Kaydet' }).click();
        await flash(p, 'Kaydedildi');
        assert.equal(await value(p, 'user:1'), '{"id":12345678901234567890,"tags":["a","b","c"]}');

        await p.locator('[data-key="user:1:posts"]').click();
        const first = p.locator('[data-key-view] tbody tr').first().locator('input');
        await first.fill('P1');
        await first.press('Enter');
        await flash(p, 'Güncellendi');
        await p.fill('input[placeholder="yeni öğe (sona ekle)"]', 'p3');
        await p.press('input[placeholder="yeni öğe (sona ekle)"]', 'Enter');
        await p.locator('[data-key-view] input').nth(2).waitFor();
        assert.deepEqual(await value(p, 'user:1:posts'), ['P1', 'p2', 'p3']);

        await p.locator('[data-folder]', { hasText: 'session' }).click();
        await p.locator('[data-key="session:x"]').click();
        await p.fill('[data-key-view] input[name="agent"]', 'desk');
        await p.press('[data-key-view] input[name="agent"]', 'Enter');
        await flash(p, 'Kaydedildi');
        assert.deepEqual(await value(p, 'session:x'), { ip: '127.0.0.1', agent: 'desk' });
        await p.close();
      },
    ],
    [
      'creates a key, runs the console, renames through the prompt, deletes',
      async () => {
        const p = await connected();
        await p.getByRole('button', { name: 'Yeni anahtar' }).click();
        await p.fill('[data-new-key] input[name="key"]', 'cfg');
        await p.locator('[data-new-key]').getByRole('button', { name: 'set', exact: true }).click();
        await p.fill('[data-new-key] input[placeholder="değer"]', 'x');
        await p.getByRole('dialog').getByRole('button', { name: 'Oluştur' }).click();
        await flash(p, 'Anahtar oluşturuldu');
        await p.getByText('Anahtarlar (6)').waitFor();

        await p.fill('[data-console] input', 'SET greeting "merhaba dünya"');
        await p.press('[data-console] input', 'Enter');
        await p.locator('[data-console] pre').getByText('OK').waitFor();
        await p.getByText('Anahtarlar (7)').waitFor();
        assert.equal(await value(p, 'greeting'), 'merhaba dünya');

        await p.locator('[data-key="greeting"]').click();
        p.once('dialog', (d) => d.accept('hello'));
        await p.getByRole('button', { name: 'Yeniden adlandır' }).click();
        await flash(p, 'Yeniden adlandırıldı');
        await p.locator('[data-key="hello"].on').waitFor();

        await p.getByRole('button', { name: 'Anahtarı sil' }).click();
        await p.getByText('“hello” silinsin mi?').waitFor();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await flash(p, 'Silindi');
        assert.equal(await p.evaluate(() => window.__REDIS__.space.has('hello')), false);
        await p.close();
      },
    ],
    [
      'a refused connection flashes as an error, not as a success',
      async () => {
        const p = await signedInPage('/server/redis');
        await p.getByRole('heading', { name: 'Yeni Bağlantı' }).waitFor();
        await p.evaluate(() => window.__FAKE__.on('redis_connect', () => { throw 'Bağlantı hatası: Connection refused'; }));
        await p.fill('input[placeholder="Host"]', '127.0.0.1');
        await p.getByRole('button', { name: 'Bağlan' }).click();
        const line = p.locator('[data-flash]', { hasText: 'Bağlantı hatası: Connection refused' });
        await line.waitFor();
        const [colour, danger] = await line.evaluate((el) => [
          getComputedStyle(el).color,
          getComputedStyle(document.documentElement).getPropertyValue('--danger').trim(),
        ]);
        assert.equal(colour, `rgb(${[1, 3, 5].map((i) => parseInt(danger.slice(i, i + 2), 16)).join(', ')})`);
        await screenshot(p, 'refused');
        await p.close();
      },
    ],
  ];
};
