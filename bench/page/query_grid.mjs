// Query grid: ROWS (default 100000) rows of a query answer into the SQL tab
// of the built database screen (desktop mode). The host hands the answer to
// the page as JSON text that the bridge parses; the bench answers db_query
// with JSON.parse of a prepared text the same way, so the timed span is the
// parse plus everything the screen does until the first rows show. Prints
// the median over RUNS runs of the time from "Çalıştır" to the first row on
// screen, of JSON.parse of the same text alone, and their ratio.
//   node bench/page/query_grid.mjs [rows] [runs]
import { stopAll } from '../../tests/e2e/web/harness.mjs';
import { openBenchPage } from './benchPage.mjs';

const ROWS = Number(process.argv[2] || 100000);
const RUNS = Number(process.argv[3] || 5);

// In the page: a text answer of `rows` rows, five columns of mixed kinds.
function prepareAnswer(rows) {
  const columns = ['id', 'name', 'email', 'score', 'created_at'];
  const list = Array.from({ length: rows }, (_, i) => ({
    id: i + 1,
    name: `user ${i + 1}`,
    email: `user${i + 1}@example.com`,
    score: (i * 37) % 1000,
    created_at: '2026-12-15T18:00:00Z',
  }));
  window.benchAnswer = JSON.stringify({ columns, rows: list, affected: null, total: null });
  const bridge = window.__OMNIDESK__;
  const invoke = bridge.invoke.bind(bridge);
  bridge.invoke = (cmd, args, options) =>
    cmd === 'db_query' && args.sql.startsWith('select * from bench') ? Promise.resolve(JSON.parse(window.benchAnswer)) : invoke(cmd, args, options);
}

// In the page: clicks "Çalıştır" (which first clears the last result) and
// answers the milliseconds until the answer's first row is painted, then
// those of JSON.parse of the text alone.
async function runOnce() {
  const grid = () => document.querySelector('[data-grid] tbody tr td');
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Çalıştır');
  const started = performance.now();
  button.click();
  await new Promise((resolve) => {
    // Found in a frame's callback: the frame paints next, so the time is
    // taken in the task after it.
    const check = () => (grid()?.textContent.trim() === '1' ? setTimeout(resolve) : requestAnimationFrame(check));
    requestAnimationFrame(check);
  });
  const gridMs = performance.now() - started;
  const parseStarted = performance.now();
  const parsed = JSON.parse(window.benchAnswer);
  const parseMs = performance.now() - parseStarted;
  return { gridMs, parseMs, rows: parsed.rows.length, elements: document.querySelectorAll('[data-grid] tbody tr').length };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const { env, page: p, errors } = await openBenchPage('/server/database', 'Yeni Bağlantı');
try {
  await p.evaluate(() => {
    const f = window.__FAKE__;
    const empty = { columns: [], rows: [], affected: null, total: null };
    f.on('db_connect', null).on('db_close', null).on('db_tables', []).on('db_schemas', ['public']).on('db_query', empty);
  });
  await p.evaluate(prepareAnswer, ROWS);
  await p.fill('input[placeholder="Host"]', '127.0.0.1');
  await p.fill('input[placeholder="Veritabanı"]', 'bench');
  await p.fill('input[placeholder="Kullanıcı"]', 'bench');
  await p.getByRole('button', { name: 'Bağlan' }).click();
  await p.locator('[data-tab="query"]').click();
  await p.locator('[data-sql-editor] .cm-content').click();
  await p.keyboard.type('select * from bench');
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    runs.push(await p.evaluate(runOnce));
  }
  const gridMs = median(runs.map((r) => r.gridMs));
  const parseMs = median(runs.map((r) => r.parseMs));
  console.log(`query grid: ${ROWS} rows, median of ${RUNS} runs`);
  console.log(`  first rows on screen      ${gridMs.toFixed(1)} ms (${runs.at(-1).elements} row elements)`);
  console.log(`  JSON.parse of the answer  ${parseMs.toFixed(1)} ms`);
  console.log(`  ratio                     ${(gridMs / parseMs).toFixed(2)}`);
  if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
} finally {
  await env.close();
  await stopAll();
}
