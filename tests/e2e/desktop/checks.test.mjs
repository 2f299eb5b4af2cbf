// Real-window checks: the built page inside the real program, driven through
// WebKitWebDriver (run under xvfb-run and dbus-run-session by web.sh). Runs
// every <area>.cases.mjs of this folder, or the areas named after the program:
//   node tests/e2e/desktop/checks.test.mjs PROGRAM [area ...]
// Each area gets a window of its own, signed in as the demo account unless its
// `options` export says { signedIn: false }. A case file's default export takes
// the window and { program } and answers [name, async () => {...}] pairs.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { caseAreas, countStrayFailures, runCases, SLOWNESS } from '../web/harness.mjs';
import { openWindow } from './window.mjs';

// The time one area's cases may take together, on a quiet eight-core machine.
const AREA_BUDGET_MS = 240000 * SLOWNESS;

const here = path.dirname(fileURLToPath(import.meta.url));
const [program, ...named] = process.argv.slice(2);
const areas = caseAreas(here, named);

const strayFailures = countStrayFailures();
let failed = 0;
for (const area of areas) {
  console.log(`# ${area}`);
  let win;
  try {
    const file = await import(`./${area}.cases.mjs`);
    win = await openWindow(program);
    if (file.options?.signedIn !== false) await win.signIn();
    failed += await runCases(file.default(win, { program }), { budgetMs: AREA_BUDGET_MS });
  } catch (e) {
    failed++;
    console.log(`FAIL ${area}: set-up\n     ${(e && e.stack) || e}`);
  } finally {
    await win?.close();
  }
}
process.exit(failed + strayFailures() ? 1 : 0);
