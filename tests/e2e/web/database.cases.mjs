// The database screen in desktop mode: the fake bridge plays a small SQL
// server (web/features/database/fakeDatabase.js: two tables, one with keys
// beyond 2^53); the connection is typed into the form.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

export const options = { desktop: true };

const MODEL = readFileSync(new URL('../../../web/features/database/fakeDatabase.js', import.meta.url), 'utf8').replace('export function', 'function');

// Installs the model into the page's fake bridge as window.__DB__.
function installModel(source) {
  const model = new Function(`${source}; return fakeDatabase;`)()({ count: 250 });
  for (const [cmd, answer] of Object.entries(model.commands)) window.__FAKE__.on(cmd, answer);
  window.__DB__ = model;
}

export default ({ signedInPage, screenshot }) => {
  async function connected() {
    const p = await signedInPage('/server/database');
    await p.getByRole('heading', { name: 'Yeni Bağlantı' }).waitFor();
    await p.evaluate(installModel, MODEL);
    await p.fill('input[placeholder="Host"]', '127.0.0.1');
    await p.fill('input[placeholder="Veritabanı"]', 'demo');
    await p.fill('input[placeholder="5432"]', '5432');
    await p.fill('input[placeholder="Kullanıcı"]', 'demo');
    await p.getByRole('button', { name: 'Bağlan' }).click();
    await p.getByText('Tablolar (2)').waitFor();
    return p;
  }
  const flash = (p, text) => p.locator('[data-flash]').getByText(text).waitFor();
  const namesOf = (p, ids) => p.evaluate((keys) => window.__DB__.state.tables['public.users'].filter((r) => keys.includes(String(r.id))).map((r) => r.name), ids);

  return [
    [
      'pages through a table; inserts, edits the row 9007199254740993 and deletes a row',
      async () => {
        const p = await connected();
        await p.locator('[data-table]').first().click();
        await p.locator('[data-pager]').getByText('1–100 / 250').waitFor();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await p.locator('[data-pager]').getByText('101–200 / 250').waitFor();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await p.locator('[data-pager]').getByText('201–250 / 250').waitFor();
        await screenshot(p, 'data');

        const row = p.locator('[data-grid] tbody tr', { hasText: 'big 993' });
        await row.getByRole('button', { name: 'Düzenle' }).click();
        await p.getByRole('dialog').getByText('Satırı Düzenle').waitFor();
        await p.fill('[data-row-dialog] input[name="name"]', 'edited');
        await p.getByRole('dialog').getByRole('button', { name: 'Kaydet' }).click();
        await flash(p, 'Satır güncellendi');
        assert.deepEqual(await namesOf(p, ['9007199254740992', '9007199254740993']), ['big 992', 'edited']);

        await p.getByRole('button', { name: 'Satır', exact: true }).click();
        await p.fill('[data-row-dialog] input[name="id"]', '900');
        await p.getByRole('dialog').getByRole('button', { name: 'Kaydet' }).click();
        await flash(p, 'Satır eklendi');
        await p.locator('[data-pager]').getByText('201–251 / 251').waitFor();

        await p.locator('[data-grid] tbody tr', { hasText: 'user 201' }).getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Bu satır silinsin mi?').waitFor();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await flash(p, 'Silindi');
        assert.deepEqual(await namesOf(p, ['201']), []);
        await p.close();
      },
    ],
    [
      'Ctrl+Enter runs a query; an UPDATE shows its count',
      async () => {
        const p = await connected();
        await p.locator('[data-tab="query"]').click();
        await p.locator('[data-sql-editor] .cm-content').click();
        await p.keyboard.type('select 1');
        await p.keyboard.press('Control+Enter');
        await p.locator('[data-result-note]').getByText('1 satır').waitFor();
        assert.equal(await p.locator('[data-sql-editor] .cm-content').innerText(), 'select 1');
        await p.locator('[data-grid]').getByText('?column?').waitFor();
        await screenshot(p, 'query');
        await p.keyboard.press('Control+a');
        await p.keyboard.type('update users set name = 1');
        await p.getByRole('button', { name: 'Çalıştır' }).click();
        await p.locator('[data-result-note]').getByText('3 satır etkilendi').waitFor();
        assert.equal(await p.locator('[data-grid]').count(), 0);
        await p.close();
      },
    ],
    [
      'the grid shows numeric and TIME cells as the server holds them',
      async () => {
        const p = await connected();
        const texts = ['12345678901234567.89', '12345678901234568.00', '1234567890123456789012345678901234567890', '1.50', '-01:00:00', '838:59:59'];
        await p.evaluate(([a, b, c, d, e, f]) => {
          window.__FAKE__.on('db_query', () => ({
            columns: ['id', 'amount', 'wide', 'span'],
            rows: [
              { id: 1, amount: a, wide: c, span: e },
              { id: 2, amount: b, wide: d, span: f },
            ],
            affected: null,
            total: null,
          }));
        }, texts);
        await p.locator('[data-tab="query"]').click();
        await p.locator('[data-sql-editor] .cm-content').click();
        await p.keyboard.type('select * from exact');
        await p.keyboard.press('Control+Enter');
        await p.locator('[data-result-note]').getByText('2 satır').waitFor();
        for (const text of texts) await p.locator('[data-grid]').getByText(text, { exact: true }).waitFor();
        await screenshot(p, 'exact-cells');
        await p.close();
      },
    ],
    [
      'Ctrl+Enter twice while the statement runs runs it once',
      async () => {
        const p = await connected();
        await p.evaluate(() => {
          const plain = window.__DB__.commands.db_query;
          window.__FAKE__.on('db_query', (args) => new Promise((resolve) => setTimeout(() => resolve(plain(args)), 400)));
        });
        await p.locator('[data-tab="query"]').click();
        await p.locator('[data-sql-editor] .cm-content').click();
        await p.keyboard.type('select 1');
        await p.keyboard.press('Control+Enter');
        await p.keyboard.press('Control+Enter');
        await p.locator('[data-result-note]').getByText('1 satır').waitFor();
        await p.waitForTimeout(600);
        assert.equal(await p.evaluate(() => window.__DB__.state.queries.filter((q) => q === 'select 1').length), 1);
        await p.close();
      },
    ],
    [
      'deleting the only row of the last page shows the page before it with its pager',
      async () => {
        const p = await connected();
        await p.evaluate(() => window.__DB__.state.tables['public.users'].splice(201));
        await p.locator('[data-table]').first().click();
        await p.locator('[data-pager]').getByText('1–100 / 201').waitFor();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await p.getByRole('button', { name: 'Sonraki' }).click();
        await p.locator('[data-pager]').getByText('201–201 / 201').waitFor();
        await p.locator('[data-grid] tbody tr', { hasText: 'user 201' }).getByRole('button', { name: 'Sil' }).click();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await p.locator('[data-pager]').getByText('101–200 / 200').waitFor();
        assert.equal(await p.getByText('Tablo boş.').count(), 0);
        await screenshot(p, 'last-page-deleted');
        await p.close();
      },
    ],
    [
      'a 100,000-row answer keeps fewer than 200 row elements and scrolls to its last row',
      async () => {
        const p = await connected();
        await p.evaluate(() => {
          const rows = Array.from({ length: 100000 }, (_, i) => ({ n: i + 1, label: `row ${i + 1}` }));
          const big = { columns: ['n', 'label'], rows, affected: null, total: null };
          const plain = window.__DB__.commands.db_query;
          window.__FAKE__.on('db_query', (args) => (args.sql.startsWith('select n, label') ? big : plain(args)));
        });
        await p.locator('[data-tab="query"]').click();
        await p.locator('[data-sql-editor] .cm-content').click();
        await p.keyboard.type('select n, label from generate_series');
        await p.keyboard.press('Control+Enter');
        await p.locator('[data-result-note]').getByText('100000 satır').waitFor();
        const rowCount = () => p.locator('[data-grid] tbody tr').count();
        assert.ok((await rowCount()) < 200, `${await rowCount()} row elements`);
        await p.locator('[data-grid] .p-virtualscroller').evaluate((el) => el.scrollTo(0, el.scrollHeight));
        await p.locator('[data-grid] tbody tr', { hasText: 'row 100000' }).waitFor();
        assert.ok((await rowCount()) < 200, `${await rowCount()} row elements after scrolling`);
        await p.close();
      },
    ],
    [
      'the designer changes a column; export CSV; import a script',
      async () => {
        const p = await connected();
        await p.locator('[data-table]').first().getByRole('button', { name: 'Tabloyu düzenle' }).click();
        const rows = p.locator('[data-designer] [data-column-row]');
        await rows.nth(2).locator('input').nth(1).fill('json');
        await p.getByRole('heading', { name: 'Kolonlar' }).click();
        await p.getByRole('button', { name: 'Kolon ekle' }).click();
        await rows.nth(3).locator('input').first().fill('age');
        await rows.nth(3).locator('input').nth(1).click();
        await p.getByRole('option', { name: 'integer', exact: true }).click();
        await screenshot(p, 'designer');
        await p.getByRole('dialog').getByRole('button', { name: 'Kaydet' }).click();
        await flash(p, 'Tablo güncellendi');
        assert.deepEqual(await p.evaluate(() => window.__DB__.state.scripts), [
          'ALTER TABLE "public"."users" ALTER COLUMN "meta" TYPE json USING "meta"::json;\nALTER TABLE "public"."users" ADD COLUMN "age" integer;',
        ]);

        await p.locator('[data-table]').first().click();
        await p.evaluate(() => window.__FAKE__.on('plugin:dialog|save', '/home/omni/Downloads/users.csv'));
        await p.getByRole('button', { name: 'CSV', exact: true }).click();
        await flash(p, 'Dışa aktarıldı');
        const csv = await p.evaluate(() => window.__FAKE__.fs.text('/home/omni/Downloads/users.csv'));
        assert.equal(csv.split('\n').length, 251);

        await p.evaluate(() => {
          window.__FAKE__.fs.write('/home/omni/Documents/seed.sql', 'CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);');
          window.__FAKE__.on('plugin:dialog|open', '/home/omni/Documents/seed.sql');
        });
        await p.getByRole('button', { name: 'İçe Aktar' }).click();
        await flash(p, 'İçe aktarıldı (7 satır etkilendi)');
        assert.equal(await p.evaluate(() => window.__DB__.state.scripts.at(-1)), 'CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);');
        await p.close();
      },
    ],
  ];
};
