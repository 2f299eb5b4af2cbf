// The contrast check of the browser suite: axe-core's color-contrast rule
// over the page as it is shown. Text of our own controls must reach 4.5:1
// (3:1 for large text); what is left out is listed in EXEMPT with its reason.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SETTLE } from './stillness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webRequire = createRequire(path.resolve(here, '../../../web/package.json'));
const axeSource = readFileSync(webRequire.resolve('axe-core/axe.min.js'), 'utf8');

// Content whose colours come from outside our controls.
export const EXEMPT = [
  // The terminal paints what the remote program sends, in its own colours.
  '.xterm',
  // The code editor colours the words of a statement by its theme (one-dark),
  // 4.1 to 4.4:1 over its own line shades.
  '.cm-content',
];

// The rule's violations on the page as it is now, one line each: the element,
// its text colours and the ratio it has against the one it needs.
export async function contrastViolations(p) {
  // A dialog or a tooltip that fades: check the page once it holds still.
  await p.evaluate(SETTLE);
  // Evaluated through the driver, which the page's content policy leaves alone.
  if (!(await p.evaluate(() => Boolean(window.axe)))) await p.evaluate(axeSource);
  return p.evaluate(async (exclude) => {
    const result = await window.axe.run(
      { include: [document], exclude: exclude.filter((s) => document.querySelector(s)).map((s) => [s]) },
      { runOnly: { type: 'rule', values: ['color-contrast'] }, resultTypes: ['violations'] },
    );
    return result.violations.flatMap((v) =>
      v.nodes.map((n) => {
        const d = (n.any[0] && n.any[0].data) || {};
        return `${n.target.join(' ')}: ${d.fgColor} on ${d.bgColor} is ${d.contrastRatio}:1, needs ${d.expectedContrastRatio} — ${n.html.slice(0, 120)}`;
      }),
    );
  }, EXEMPT);
}

// Throws when the page as it is now has contrast violations; `where` names
// the screen in the message.
export async function checkContrast(p, where) {
  const found = await contrastViolations(p);
  if (found.length) throw new Error(`contrast on ${where}:\n  ${found.join('\n  ')}`);
}
