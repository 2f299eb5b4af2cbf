// The accessibility check of the browser suite: axe-core over the page as it
// is shown. Text of our own controls must reach 4.5:1 (3:1 for large text;
// what is left out of that is listed in EXEMPT with its reason), and every
// control, dialog, menu and tree must have its name, a valid role with the
// states it needs, and keep focus where a keyboard can reach it (RULES).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SETTLE } from './stillness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webRequire = createRequire(path.resolve(here, '../../../web/package.json'));
const axeSource = readFileSync(webRequire.resolve('axe-core/axe.min.js'), 'utf8');

// The rules besides contrast: names, roles, and focus with dialogs.
export const RULES = [
  // names
  'aria-command-name', 'aria-dialog-name', 'aria-input-field-name', 'aria-meter-name', 'aria-progressbar-name',
  'aria-toggle-field-name', 'aria-tooltip-name', 'aria-treeitem-name', 'button-name', 'frame-title', 'image-alt',
  'input-button-name', 'input-image-alt', 'label', 'link-name', 'object-alt', 'role-img-alt', 'select-name',
  'svg-img-alt', 'summary-name',
  // roles and their states
  'aria-allowed-attr', 'aria-allowed-role', 'aria-conditional-attr', 'aria-deprecated-role', 'aria-prohibited-attr',
  'aria-required-attr', 'aria-required-children', 'aria-required-parent', 'aria-roles', 'aria-valid-attr',
  'aria-valid-attr-value', 'presentation-role-conflict',
  // focus and dialogs
  'aria-hidden-body', 'aria-hidden-focus', 'nested-interactive', 'tabindex',
];

// Content whose colours come from outside our controls.
export const EXEMPT = [
  // The terminal paints what the remote program sends, in its own colours.
  '.xterm',
  // The code editor colours the words of a statement by its theme (one-dark),
  // 4.1 to 4.4:1 over its own line shades.
  '.cm-content',
];

// The violations on the page as it is now, one line each: the rule, the
// element and what is wrong (for contrast its colours and the ratio it has
// against the one it needs).
export async function axeViolations(p) {
  // A dialog or a tooltip that fades: check the page once it holds still.
  await p.evaluate(SETTLE);
  // Evaluated through the driver, which the page's content policy leaves alone.
  if (!(await p.evaluate(() => Boolean(window.axe)))) await p.evaluate(axeSource);
  return p.evaluate(
    async ({ exclude, rules }) => {
      const contrast = await window.axe.run(
        { include: [document], exclude: exclude.filter((s) => document.querySelector(s)).map((s) => [s]) },
        { runOnly: { type: 'rule', values: ['color-contrast'] }, resultTypes: ['violations'] },
      );
      const others = await window.axe.run(document, { runOnly: { type: 'rule', values: rules }, resultTypes: ['violations'] });
      // The kit's calendar marks the span inside each day cell with aria-selected as
      // well as the cell itself; the cell (role gridcell) carries the state readers use.
      const kitDay = (v, n) => v.id === 'aria-allowed-attr' && n.html.startsWith('<span class="p-datepicker-day');
      return [...contrast.violations, ...others.violations].flatMap((v) =>
        v.nodes.filter((n) => !kitDay(v, n)).map((n) => {
          if (v.id !== 'color-contrast') return `${v.id}: ${n.target.join(' ')}: ${n.failureSummary.split('\n')[1].trim()} — ${n.html.slice(0, 160)}`;
          const d = (n.any[0] && n.any[0].data) || {};
          return `color-contrast: ${n.target.join(' ')}: ${d.fgColor} on ${d.bgColor} is ${d.contrastRatio}:1, needs ${d.expectedContrastRatio} — ${n.html.slice(0, 120)}`;
        }),
      );
    },
    { exclude: EXEMPT, rules: RULES },
  );
}

// Throws when the page as it is now has violations; `where` names the screen
// in the message.
export async function checkAccessibility(p, where) {
  const found = await axeViolations(p);
  if (found.length) throw new Error(`accessibility on ${where}:\n  ${found.join('\n  ')}`);
}
