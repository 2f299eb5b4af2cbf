// Browser end-to-end: the built page in chromium against the stand-in. Runs
// every <area>.cases.mjs of this folder, or the areas named as arguments:
//   node tests/e2e/web/browser.test.mjs [area ...]
// A case file's default export takes the area's environment and answers
// [name, async () => {...}] pairs; its `options` export ({ desktop, commands })
// goes to startEnvironment. The page is built once, before any area's budget
// starts.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { caseAreas, countStrayFailures, prepare, runCases, SLOWNESS, startEnvironment, stopAll } from './harness.mjs';

// The time one area's cases may take together, on a quiet eight-core machine.
const AREA_BUDGET_MS = 240000 * SLOWNESS;

const here = path.dirname(fileURLToPath(import.meta.url));
const named = process.argv.slice(2);
const areas = caseAreas(here, named);

const strayFailures = countStrayFailures();
let failed = 0;
try {
  await prepare();
  for (const area of areas) {
    console.log(`# ${area}`);
    let env;
    try {
      const file = await import(`./${area}.cases.mjs`);
      env = await startEnvironment({ area, ...file.options });
      failed += await runCases(file.default(env), { budgetMs: AREA_BUDGET_MS, afterEach: env.close });
    } catch (e) {
      failed++;
      console.log(`FAIL ${area}: set-up\n     ${(e && e.stack) || e}`);
    } finally {
      await env?.close().catch((e) => console.log(`warning: ${area}: clean-up: ${e.message || e}`));
    }
  }
} catch (e) {
  failed++;
  console.log(`FAIL browser suite set-up\n     ${(e && e.stack) || e}`);
} finally {
  await stopAll().catch((e) => console.log(`warning: clean-up: ${e.message || e}`));
}
process.exit(failed + strayFailures() ? 1 : 0);
